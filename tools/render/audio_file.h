#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvl::render {

// Reads an audio file (any format libsndfile knows) block by block as 32-bit channels.
class AudioReader {
public:
    // Throws std::runtime_error naming the file when it cannot be opened or read.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const noexcept { return channels_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::int64_t frames() const noexcept { return frames_; }

    // Up to maxFrames frames into one vector per channel; returns the frames read (0 at the end).
    int read(int maxFrames, std::vector<std::vector<float>>& channels);

private:
    struct File;
    std::unique_ptr<File> file_;
    int channels_ = 0;
    double sampleRate_ = 0.0;
    std::int64_t frames_ = 0;
    std::vector<float> interleaved_;
};

// Writes 32-bit float WAV, block by block.
class AudioWriter {
public:
    // Throws std::runtime_error naming the file when it cannot be created.
    AudioWriter(const std::string& path, int channels, double sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Writes the first frames samples of every channel; throws on a write error.
    void write(const std::vector<std::vector<float>>& channels, int frames);

private:
    struct File;
    std::unique_ptr<File> file_;
    std::string path_;
    int channels_;
    std::vector<float> interleaved_;
};

} // namespace qvl::render
