// Renders the whole song with the page's settings, away from the page and
// the audio thread, and hands back the WAVE file.
import { loadAswf } from '../aswf.js';

self.onmessage = async (event) => {
  const { bytes, settings } = event.data;
  try {
    const aswf = await loadAswf();
    let last = 0;
    const wave = aswf.renderFile(bytes, {
      ...settings,
      onProgress(done, total) {
        if (done === total || done - last >= total / 50) {
          last = done;
          self.postMessage({ type: 'progress', done, total });
        }
      },
    });
    self.postMessage({ type: 'done', wave: wave.buffer }, [wave.buffer]);
  } catch (error) {
    self.postMessage({ type: 'error', message: error.message });
  }
};
