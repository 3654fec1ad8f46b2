/*
 * Compares the notes a detector produced with the true notes of a test signal. firstNoteOns,
 * sweepFaults and heldNoteFaults give each true note a span of time ending at the next true onset
 * and judge the detected notes whose onsets fall inside it. These three assume truth sorted by
 * onset, and the first two also rely on detected being sorted by onset. sweepFaults also builds a
 * LevelTrack from the audio to learn how long a note really sounds. scoreNotes instead pairs true
 * and detected notes by pitch and onset distance and counts hits and misses.
 */
#include "tools/signals/signals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace qvl::signals {

std::vector<FirstNoteOn> firstNoteOns(std::span<const Note> truth, std::span<const DetectedNote> detected) {
    std::vector<FirstNoteOn> result;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        const double begin = truth[t].onsetSeconds;
        // The last true note's span never closes, so any later detection counts for it.
        const double end = t + 1 < truth.size() ? truth[t + 1].onsetSeconds : std::numeric_limits<double>::infinity();
        FirstNoteOn first;
        first.truePitch = truth[t].pitch;
        for (const DetectedNote& d : detected) { // sorted by onset
            if (d.onsetSeconds < begin || d.onsetSeconds >= end) {
                continue;
            }
            // The pitch of the first detection is kept even when it is wrong; the scan stops at
            // the first detection of the true pitch, giving its delay.
            if (!first.found()) {
                first.pitch = d.pitch;
            }
            if (d.pitch == first.truePitch) {
                first.rightDelaySeconds = d.onsetSeconds - begin;
                break;
            }
        }
        result.push_back(first);
    }
    return result;
}

namespace {

constexpr double kLevelWindowSeconds = 0.01;
constexpr std::size_t kOffsetWindows = 2; // on either side
constexpr double kWholeShare = 0.7;
constexpr float kClearlyAboveThreshold = 10.0f; // 20 dB

// Mean magnitude of the audio in consecutive windows of 10 ms, about the mean of the window and
// the two on either side: a string can ring with an offset, which is no sound.
class LevelTrack {
public:
    explicit LevelTrack(const SweepAudio& sweep)
        : window(std::max<std::size_t>(1, sampleCount(kLevelWindowSeconds, sweep.sampleRate))),
          sampleRate(sweep.sampleRate) {
        const std::span<const float> audio = sweep.audio;
        std::vector<double> sums;
        // Signed sums per window; they give the local mean, not the level.
        for (std::size_t begin = 0; begin < audio.size(); begin += window) {
            const std::size_t end = std::min(audio.size(), begin + window);
            sums.push_back(std::accumulate(audio.begin() + static_cast<std::ptrdiff_t>(begin),
                                           audio.begin() + static_cast<std::ptrdiff_t>(end), 0.0));
        }
        for (std::size_t i = 0; i < sums.size(); ++i) {
            // The mean covers up to five windows, fewer at the ends: window 0 uses windows 0 to 2,
            // window 5 uses 3 to 7. Dividing by the real sample count keeps a short last window
            // right.
            const std::size_t first = i < kOffsetWindows ? 0 : i - kOffsetWindows;
            const std::size_t last = std::min(sums.size(), i + kOffsetWindows + 1);
            const std::size_t from = first * window;
            const std::size_t to = std::min(audio.size(), last * window);
            const double offset = std::accumulate(sums.begin() + static_cast<std::ptrdiff_t>(first),
                                                  sums.begin() + static_cast<std::ptrdiff_t>(last), 0.0) /
                                  static_cast<double>(to - from);
            const std::size_t begin = i * window;
            const std::size_t end = std::min(audio.size(), begin + window);
            double sum = 0.0;
            for (std::size_t n = begin; n < end; ++n) {
                sum += std::fabs(audio[n] - offset);
            }
            // Mean absolute deviation from that local mean, so a constant 0.2 held over the
            // windows gives a level of 0.
            levels.push_back(static_cast<float>(sum / static_cast<double>(end - begin)));
        }
    }

    // Level of the window holding the moment, 0 beyond the audio.
    float at(double seconds) const noexcept {
        const std::size_t index = indexOf(seconds);
        return index < levels.size() ? levels[index] : 0.0f;
    }

    // End of the last window from begin on, and before end, whose level exceeds the threshold;
    // begin when there is none.
    double soundingEnd(double begin, double end, float threshold) const noexcept {
        double last = begin;
        for (std::size_t i = indexOf(begin); i < levels.size() && secondsOf(i) < end; ++i) {
            if (levels[i] > threshold) {
                // The scan goes on past quiet windows, so a later loud window before end still
                // moves the result; min keeps it from passing end.
                last = std::min(end, secondsOf(i + 1));
            }
        }
        return last;
    }

private:
    std::size_t indexOf(double seconds) const noexcept {
        // Negative times fall in window 0; times past the audio give an index that at() reads as
        // silence.
        return seconds <= 0.0 ? 0 : static_cast<std::size_t>(seconds * sampleRate) / window;
    }
    double secondsOf(std::size_t index) const noexcept { return static_cast<double>(index * window) / sampleRate; }

    std::size_t window;
    double sampleRate;
    std::vector<float> levels;
};

} // namespace

double soundingEnd(const SweepAudio& audio, double beginSeconds, double endSeconds) {
    // Builds the whole track on every call; sweepFaults builds one and reuses it for every true
    // note.
    return LevelTrack(audio).soundingEnd(beginSeconds, endSeconds, audio.threshold);
}

SweepFaults sweepFaults(std::span<const Note> truth, std::span<const DetectedNote> detected, const SweepAudio& audio) {
    const LevelTrack level(audio);
    SweepFaults faults;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        const double begin = truth[t].onsetSeconds;
        const double end = t + 1 < truth.size() ? truth[t + 1].onsetSeconds : std::numeric_limits<double>::infinity();
        const int pitch = truth[t].pitch;
        // 70% of the time the audio stays above the threshold within the span: onset 1.0 s with
        // sounding end 2.0 s gives 1.7 s.
        const double wholeUntil = begin + kWholeShare * (level.soundingEnd(begin, end, audio.threshold) - begin);
        int ons = 0;
        bool farOff = false;
        bool cutShort = false;
        for (const DetectedNote& d : detected) { // sorted by onset
            if (d.onsetSeconds < begin || d.onsetSeconds >= end) {
                continue;
            }
            // Only the first detection in the span is checked here; it may also count as split or
            // far off.
            if (ons == 0 && d.pitch != pitch) {
                faults.wrongFirst.push_back(pitch);
            }
            ++ons;
            // Far off means more than a semitone away. Cut short needs a right-pitch note ending
            // before wholeUntil while the audio at its offset is still at least ten times the
            // threshold.
            farOff = farOff || std::abs(d.pitch - pitch) > 1;
            cutShort = cutShort || (d.pitch == pitch && d.offsetSeconds < wholeUntil &&
                                    level.at(d.offsetSeconds) >= kClearlyAboveThreshold * audio.threshold);
        }
        if (ons == 0) {
            faults.missing.push_back(pitch);
        }
        if (ons > 1) {
            faults.split.push_back(pitch);
        }
        if (farOff) {
            faults.farOff.push_back(pitch);
        }
        if (cutShort) {
            faults.cutShort.push_back(pitch);
        }
    }
    return faults;
}

HeldNoteFaults heldNoteFaults(std::span<const Note> truth, std::span<const DetectedNote> detected,
                              double octaveLowSeconds) {
    HeldNoteFaults faults;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        // The span starts when the previous true note ends, so a detection made while that note
        // still sounds belongs only to it, and one in the gap between two notes counts for the
        // later note.
        const double begin = t > 0 ? truth[t - 1].onsetSeconds + truth[t - 1].durationSeconds : 0.0;
        const double end = t + 1 < truth.size() ? truth[t + 1].onsetSeconds : std::numeric_limits<double>::infinity();
        const int pitch = truth[t].pitch;
        int atPitch = 0;
        bool octaveLow = false;
        bool wrong = false;
        for (const DetectedNote& d : detected) {
            if (d.onsetSeconds < begin || d.onsetSeconds >= end) {
                continue;
            }
            // Within a semitone counts as the right pitch. Within a semitone of an octave below
            // counts only when it lasts octaveLowSeconds; a shorter one counts as wrong.
            if (std::abs(d.pitch - pitch) <= 1) {
                ++atPitch;
            } else if (std::abs(d.pitch - (pitch - 12)) <= 1 && d.offsetSeconds - d.onsetSeconds >= octaveLowSeconds) {
                octaveLow = true;
            } else {
                wrong = true;
            }
        }
        // These lists hold indices of true notes, while SweepFaults holds pitches.
        auto add = [t](std::vector<std::size_t>& list, bool fault) {
            if (fault) {
                list.push_back(t);
            }
        };
        add(faults.octaveLow, octaveLow);
        add(faults.wrong, wrong);
        add(faults.split, atPitch > 1);
        add(faults.missing, atPitch == 0);
    }
    return faults;
}

Score scoreNotes(std::span<const Note> truth, std::span<const DetectedNote> detected, double toleranceSeconds) {
    struct Pair {
        std::size_t truthIndex;
        std::size_t detectedIndex;
        double distance;
    };
    std::vector<Pair> pairs;
    // Every true and detected pair of the same pitch within the tolerance is a candidate.
    for (std::size_t t = 0; t < truth.size(); ++t) {
        for (std::size_t d = 0; d < detected.size(); ++d) {
            const double distance = std::fabs(detected[d].onsetSeconds - truth[t].onsetSeconds);
            if (detected[d].pitch == truth[t].pitch && distance <= toleranceSeconds) {
                pairs.push_back({t, d, distance});
            }
        }
    }
    // Nearest onsets are matched first; ties keep the earlier notes first.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });

    std::vector<double> latencyOfTruth(truth.size(), 0.0);
    std::vector<bool> truthMatched(truth.size(), false);
    std::vector<bool> detectedMatched(detected.size(), false);
    Score score;
    for (const Pair& pair : pairs) {
        // Greedy matching: a note already taken by a nearer pair takes no other pair.
        if (truthMatched[pair.truthIndex] || detectedMatched[pair.detectedIndex]) {
            continue;
        }
        truthMatched[pair.truthIndex] = true;
        detectedMatched[pair.detectedIndex] = true;
        latencyOfTruth[pair.truthIndex] =
            detected[pair.detectedIndex].onsetSeconds - truth[pair.truthIndex].onsetSeconds;
        ++score.truePositives;
    }
    // Latencies in truth order, signed: positive when the detection came late.
    for (std::size_t t = 0; t < truth.size(); ++t) {
        if (truthMatched[t]) {
            score.onsetLatencies.push_back(latencyOfTruth[t]);
        }
    }
    // Each match uses one note of each side, so neither count can go below zero.
    score.falsePositives = detected.size() - score.truePositives;
    score.falseNegatives = truth.size() - score.truePositives;

    // Otherwise, with 3 true notes, 4 detected and 2 matched: precision 0.5, recall 0.667, F1
    // 0.571.
    if (truth.empty() && detected.empty()) {
        score.precision = score.recall = score.f1 = 1.0; // nothing to find and nothing found
        return score;
    }
    const auto tp = static_cast<double>(score.truePositives);
    score.precision = detected.empty() ? 0.0 : tp / static_cast<double>(detected.size());
    score.recall = truth.empty() ? 0.0 : tp / static_cast<double>(truth.size());
    const double sum = score.precision + score.recall;
    score.f1 = sum > 0.0 ? 2.0 * score.precision * score.recall / sum : 0.0;
    return score;
}

} // namespace qvl::signals
