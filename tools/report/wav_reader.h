// A small reader of RIFF/WAVE files for the report: the input (any coding
// the library accepts) and the written output, read in blocks so that
// memory stays constant whatever the file's length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aswf_report {

struct WavInfo {
    int formatTag = 0;  // 1 integer PCM, 3 float (the extensible tag resolved)
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    long long frames = 0;
};

class WavReader {
public:
    // Opens path and walks its header; Ok() tells whether it worked and
    // Error() why not.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const WavInfo& Info() const { return info_; }

    bool Seek(long long frame);
    // Reads up to count frames as left and right in [-1, 1] (a mono file
    // gives the same samples on both); returns the frames read.
    size_t Read(size_t count, std::vector<float>& left, std::vector<float>& right);

private:
    std::FILE* file_ = nullptr;
    WavInfo info_;
    std::string error_;
    long long dataOffset_ = 0;
    long long position_ = 0;
    std::vector<unsigned char> bytes_;
};

}  // namespace aswf_report
