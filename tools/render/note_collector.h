#pragma once

#include "sdk/vst3/events.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvl::render {

// A note the plug-in played, in seconds from the start of the file.
struct RenderedNote {
    double onsetSeconds = 0.0;
    double durationSeconds = 0.0;
    int pitch = 0;
    float cents = 0.0f;
    float velocity = 0.0f;  // 0..1 as sent
    int channel = 0;
    std::int32_t noteId = -1;
};

// Pairs the plug-in's note-on and note-off events into notes. A note-off ends the open
// note with its note id; one without an id (-1) ends the oldest open note of its channel
// and pitch. A note-on whose id is still open ends that note first.
class NoteCollector {
public:
    explicit NoteCollector(double sampleRate) : sampleRate_(sampleRate) {}

    // One event of the block that starts at blockStart (samples from the file's start).
    void add(const Steinberg::Vst::Event& event, std::int64_t blockStart);
    // Ends every note still open at sample end.
    void finish(std::int64_t end);

    // Finished notes in onset order.
    std::vector<RenderedNote> notes() const;
    int unmatchedNoteOffs() const noexcept { return unmatchedNoteOffs_; }
    std::size_t openNotes() const noexcept { return open_.size(); }

private:
    struct Open {
        RenderedNote note;
        std::int64_t onset;
    };
    void close(std::size_t openIndex, std::int64_t at);

    double sampleRate_;
    std::vector<Open> open_;
    std::vector<RenderedNote> done_;
    int unmatchedNoteOffs_ = 0;
};

// "C4" for 60, "A#2" for 46.
std::string noteName(int pitch);

} // namespace qvl::render
