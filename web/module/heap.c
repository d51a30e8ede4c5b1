// The memory as the package reports it (heapBytes, and the figures of a
// refusal for want of memory): the module's memory only ever grows, so only
// the allocator's count shows what a closed or collected stream gave back.
#include <emscripten.h>
#include <emscripten/heap.h>
#include <malloc.h>

// Bytes the allocator has handed out and not had back.
EMSCRIPTEN_KEEPALIVE int AswfWebHeapBytes(void) { return (int)mallinfo().uordblks; }

// The most the memory may grow to, in MB (the 2 GB of 2^31 bytes would not fit an int).
EMSCRIPTEN_KEEPALIVE int AswfWebHeapMaxMb(void) { return (int)(emscripten_get_heap_max() >> 20); }
