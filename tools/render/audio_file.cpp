/*
 * Reads and writes audio through libsndfile. AudioReader opens a file, keeps its channel count,
 * rate and length, and de-interleaves float frames into one vector per channel; AudioWriter
 * interleaves such vectors back into 32-bit float WAV. Each keeps its SNDFILE handle in a File
 * struct whose destructor closes it, so the handle is closed when the object goes or when a
 * constructor throws after the open. The interleaved buffers are kept and reused across calls.
 */
#include "tools/render/audio_file.h"

#include <sndfile.h>

#include <stdexcept>

namespace qvl::render {

struct AudioReader::File {
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) {
            sf_close(handle);
        }
    }
};

AudioReader::AudioReader(const std::string& path) : file_(std::make_unique<File>()) {
    SF_INFO info{};
    // sf_open fills info with the file's channels, sample rate and frame count.
    file_->handle = sf_open(path.c_str(), SFM_READ, &info);
    if (file_->handle == nullptr) {
        // With a null handle, sf_strerror reports the error of the failed open.
        throw std::runtime_error("cannot read the audio file " + path + ": " + sf_strerror(nullptr));
    }
    // The reading and the rate arithmetic of the callers need at least one channel and a positive
    // rate.
    if (info.channels < 1 || info.samplerate < 1) {
        throw std::runtime_error("the audio file " + path + " has no channels or no sample rate");
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
}

// Defaulted here, where File is complete, because unique_ptr<File> needs the full type to delete
// it.
AudioReader::~AudioReader() = default;

int AudioReader::read(int maxFrames, std::vector<std::vector<float>>& channels) {
    // Room for maxFrames full frames; sf_readf_float counts frames, not samples.
    interleaved_.resize(static_cast<std::size_t>(maxFrames) * static_cast<std::size_t>(channels_));
    const sf_count_t got = sf_readf_float(file_->handle, interleaved_.data(), maxFrames);
    // A negative count or an error state throws; 0 frames at the end is no error.
    if (got < 0 || sf_error(file_->handle) != SF_ERR_NO_ERROR) {
        throw std::runtime_error(std::string("reading the audio file failed: ") + sf_strerror(file_->handle));
    }
    const auto frames = static_cast<int>(got);
    // Every channel is resized to exactly frames samples, so a short last block is visible to the
    // caller.
    channels.assign(static_cast<std::size_t>(channels_), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channels_; ++c) {
            // Interleaved order puts frame f of channel c at f * channels + c; e.g. stereo frame
            // 3, channel 1 is index 7.
            channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(frame)] =
                interleaved_[static_cast<std::size_t>(frame * channels_ + c)];
        }
    }
    return frames;
}

struct AudioWriter::File {
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) {
            sf_close(handle);
        }
    }
};

AudioWriter::AudioWriter(const std::string& path, int channels, double sampleRate)
    : file_(std::make_unique<File>()), path_(path), channels_(channels) {
    SF_INFO info{};
    info.channels = channels;
    // The rate is truncated to an int, e.g. 44100.7 becomes 44100.
    info.samplerate = static_cast<int>(sampleRate);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_->handle = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_->handle == nullptr) {
        throw std::runtime_error("cannot write the audio file " + path + ": " + sf_strerror(nullptr));
    }
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const std::vector<std::vector<float>>& channels, int frames) {
    // Zero-filled, so channels absent from the input or shorter than frames are written as
    // silence.
    interleaved_.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_), 0.0f);
    for (int c = 0; c < channels_ && c < static_cast<int>(channels.size()); ++c) {
        const auto& samples = channels[static_cast<std::size_t>(c)];
        for (int frame = 0; frame < frames && frame < static_cast<int>(samples.size()); ++frame) {
            interleaved_[static_cast<std::size_t>(frame * channels_ + c)] = samples[static_cast<std::size_t>(frame)];
        }
    }
    // A short write counts as a failure.
    if (sf_writef_float(file_->handle, interleaved_.data(), frames) != frames) {
        throw std::runtime_error("writing the audio file " + path_ + " failed: " + sf_strerror(file_->handle));
    }
}

} // namespace qvl::render
