#pragma once

// The pitch of a note that starts over a ringing one: what repeats once the ringing note's own
// period is taken out of the signal.

#include <cstdint>

#include "engine/recent_signal.h"

namespace qvl {

/** Follows, from one choice to the next, a new note that started while the previous one still
    rings as loud or louder. The ring then repeats at neither note's period, and the detector's
    window sits at the old note or at the two notes' common period, so the new note's period is
    no relative of the lock's. The signal less itself one ringing period before holds the new
    note alone: the period that repeats there is the new note's.

    No allocation after construction. */
class RisenPitch {
public:
    struct Found {
        float frequency = 0.0f; // Hz, 0 while no new note rings beside an older one
        float score = 0.0f;     // how well it repeats once the ringing note is taken out
    };

    struct Before {
        float frequency = 0.0f; // the last choice's
        float score = 0.0f;     // how well the ring repeated at it then
        float now = 0.0f;       // and how well it repeats there now
    };

    /** [audio thread] */
    Found follow(const RecentSignal& recent, float rate, float level, const Before& before) noexcept;
    void forget() noexcept { ringingPeriod = risenPeriod = 0.0f; }
    /** The new note's period is a shorter one, as its harmonics tell. */
    void settle(float period) noexcept { risenPeriod = period; }
    /** The signal with the ringing note taken out, as the last choice left it. */
    const RecentSignal& left() const noexcept { return cancelled; }
    /** The ringing note's period, samples, that left() is without. */
    float takenOutPeriod() const noexcept { return ringingPeriod; }

private:
    float shortestRepeating(float rate, float level) const noexcept;

    RecentSignal cancelled;
    float ringingPeriod = 0.0f; // samples, of the note the new one started over; 0 when none
    float risenPeriod = 0.0f;   // samples, of the new note; 0 while not found
    std::int32_t searches = 0;  // choices that looked for the new note's period
    std::int32_t followed = 0;  // choices that followed it since it was found
};

} // namespace qvl
