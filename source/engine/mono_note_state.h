#pragma once

#include <cstdint>

namespace qvl {

/** Per-pitch state of the monophonic note decisions; counts are in blocks of 128
    decimated samples, stamps in half blocks. */
struct MonoNoteState {
    float exactPitch = 0.0f;            // fractional MIDI pitch of the note
    float confidence = 0.0f;            // smoothed periodicity
    float peakLevel = 0.0f;             // highest block level since the attack
    float dipLevel = 0.0f;              // lowest block level since the dip began
    float lastLevel = 0.0f;             // block level of the previous re-attack check
    float steepestFall = 1.0f;          // steepest fall of the level in one block since the peak
    float tailLevel = 0.0f;             // its level when last heard, fading once it stopped
    float unheardLow = 0.0f;            // lowest block level since it was last heard
    std::int32_t strongBlocks = 0;      // consecutive blocks observed at 0.86 or more, at most 64
    std::int32_t weakBlocks = 0;        // consecutive blocks observed below 0.75, at most 64
    std::int32_t blocksSinceAttack = 0; // at most the re-attack settle count
    std::int32_t reattackCountdown = 0; // blocks in which a detected re-attack may still fire
    std::int32_t heardSinceRise = 0;    // consecutive strong blocks since the re-attack's rise
    std::uint64_t runStart = 0;         // stamp at which the current strong run began
    std::uint64_t startLatency = 0;     // half blocks from the run's beginning to the note start
    std::uint64_t releaseStamp = 0;     // stamp from which the release is measured
    bool releasing = false;
    bool releaseOnReattack = false; // the release comes from a re-attack under a minimum duration
    bool ended = false;             // ended at this block end
    bool reattack = false;          // (re)started while sounding or right after it ended
    bool active = false;            // sounding
    bool dipSeen = false;           // the level fell below 75 % of the peak since the attack
    bool retriggered = false;       // got a new note id at this block end without stopping
    bool ringing = false;           // ended or replaced since its start: what is heard may be its tail
    std::int32_t noteId = -1;
};

} // namespace qvl
