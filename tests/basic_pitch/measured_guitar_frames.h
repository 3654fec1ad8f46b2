#pragma once

// Model frames measured on sampled guitars (General MIDI sound font, rendered at 48 kHz without
// reverb or chorus, run through the polyphonic worker): per frame, the note and onset activation
// of a low string's pitch and of the pitch an octave above it.

namespace qvl::basic_pitch::measured {

struct OctavePairFrame {
    float note, onset;             // the lower pitch
    float octaveNote, octaveOnset; // twelve semitones above
};

// Nylon guitar, G2 (MIDI 43) still sounding at 0.66 when its chord is struck again: the onset
// rises while the old note has decayed to 0.29, five frames before the new one reaches 0.3.
inline constexpr OctavePairFrame kNylonG2Restrike[] = {

    {0.66f, 0.11f, 0.48f, 0.10f}, {0.64f, 0.09f, 0.48f, 0.10f}, {0.61f, 0.09f, 0.47f, 0.12f},
    {0.58f, 0.10f, 0.47f, 0.18f}, {0.53f, 0.12f, 0.47f, 0.20f}, {0.49f, 0.12f, 0.45f, 0.14f},
    {0.45f, 0.14f, 0.42f, 0.10f}, {0.41f, 0.17f, 0.39f, 0.15f}, {0.35f, 0.22f, 0.36f, 0.32f},
    {0.30f, 0.33f, 0.34f, 0.51f}, {0.29f, 0.55f, 0.33f, 0.60f}, {0.26f, 0.58f, 0.35f, 0.72f},
    {0.24f, 0.56f, 0.40f, 0.81f}, {0.24f, 0.59f, 0.46f, 0.84f}, {0.26f, 0.64f, 0.53f, 0.88f},
    {0.31f, 0.62f, 0.59f, 0.86f}, {0.51f, 0.62f, 0.64f, 0.76f}, {0.58f, 0.60f, 0.66f, 0.58f},
    {0.63f, 0.53f, 0.67f, 0.39f}, {0.66f, 0.42f, 0.66f, 0.29f}, {0.67f, 0.33f, 0.64f, 0.20f},
    {0.67f, 0.26f, 0.61f, 0.13f}, {0.72f, 0.17f, 0.65f, 0.10f}, {0.71f, 0.16f, 0.64f, 0.10f},
    {0.71f, 0.15f, 0.63f, 0.12f}, {0.70f, 0.16f, 0.63f, 0.16f}, {0.68f, 0.16f, 0.62f, 0.18f},
    {0.67f, 0.16f, 0.62f, 0.17f}, {0.71f, 0.12f, 0.61f, 0.16f}, {0.70f, 0.13f, 0.59f, 0.15f},
    {0.69f, 0.13f, 0.58f, 0.14f}, {0.68f, 0.13f, 0.56f, 0.13f}, {0.68f, 0.15f, 0.55f, 0.12f},
    {0.68f, 0.18f, 0.54f, 0.11f},
};

// Steel guitar, D4 (MIDI 62) of a strummed open D major chord, with D5 (MIDI 74) not played: the
// second harmonic gives D5 an onset of 0.79 and a note activation up to 0.52.
inline constexpr OctavePairFrame kSteelD4WithUnplayedOctave[] = {

    {0.31f, 0.88f, 0.18f, 0.55f}, {0.32f, 0.72f, 0.22f, 0.56f}, {0.35f, 0.34f, 0.28f, 0.32f},
    {0.40f, 0.33f, 0.34f, 0.36f}, {0.47f, 0.67f, 0.40f, 0.66f}, {0.54f, 0.85f, 0.46f, 0.79f},
    {0.61f, 0.82f, 0.50f, 0.68f}, {0.65f, 0.65f, 0.52f, 0.41f}, {0.67f, 0.40f, 0.51f, 0.21f},
    {0.66f, 0.21f, 0.50f, 0.13f}, {0.63f, 0.11f, 0.48f, 0.12f}, {0.59f, 0.09f, 0.46f, 0.09f},
    {0.56f, 0.09f, 0.45f, 0.10f}, {0.53f, 0.10f, 0.44f, 0.11f}, {0.52f, 0.10f, 0.43f, 0.14f},
    {0.51f, 0.13f, 0.42f, 0.19f}, {0.51f, 0.13f, 0.41f, 0.13f}, {0.50f, 0.10f, 0.39f, 0.08f},
    {0.50f, 0.08f, 0.38f, 0.06f}, {0.50f, 0.07f, 0.37f, 0.07f}, {0.50f, 0.10f, 0.36f, 0.10f},
    {0.50f, 0.15f, 0.35f, 0.10f}, {0.49f, 0.14f, 0.34f, 0.09f}, {0.49f, 0.11f, 0.33f, 0.09f},
    {0.49f, 0.07f, 0.32f, 0.09f}, {0.47f, 0.06f, 0.31f, 0.08f}, {0.48f, 0.07f, 0.30f, 0.07f},
    {0.50f, 0.10f, 0.28f, 0.07f}, {0.52f, 0.14f, 0.26f, 0.08f}, {0.54f, 0.14f, 0.25f, 0.07f},
};

// Steel guitar, a single A#2 (MIDI 46) at its release: A#3 (MIDI 58), never played, holds its
// second harmonic at 0.4 to 0.5 and gets an onset of 0.58 as the string is damped and the next
// note, C3, is plucked.
inline constexpr OctavePairFrame kSteelSharpA2Release[] = {

    {0.45f, 0.18f, 0.49f, 0.11f}, {0.43f, 0.15f, 0.48f, 0.09f}, {0.42f, 0.13f, 0.47f, 0.09f},
    {0.34f, 0.08f, 0.50f, 0.10f}, {0.31f, 0.10f, 0.49f, 0.09f}, {0.27f, 0.13f, 0.48f, 0.10f},
    {0.24f, 0.12f, 0.46f, 0.10f}, {0.21f, 0.11f, 0.45f, 0.11f}, {0.19f, 0.11f, 0.44f, 0.15f},
    {0.27f, 0.16f, 0.40f, 0.26f}, {0.27f, 0.22f, 0.40f, 0.52f}, {0.27f, 0.27f, 0.40f, 0.58f},
    {0.28f, 0.26f, 0.41f, 0.52f}, {0.28f, 0.19f, 0.41f, 0.33f}, {0.28f, 0.14f, 0.41f, 0.15f},
    {0.30f, 0.12f, 0.38f, 0.12f}, {0.30f, 0.11f, 0.36f, 0.12f}, {0.30f, 0.11f, 0.34f, 0.11f},
    {0.30f, 0.10f, 0.31f, 0.08f}, {0.29f, 0.09f, 0.29f, 0.07f}, {0.29f, 0.07f, 0.28f, 0.07f},
    {0.32f, 0.07f, 0.24f, 0.08f}, {0.32f, 0.09f, 0.24f, 0.10f}, {0.32f, 0.09f, 0.23f, 0.10f},
    {0.32f, 0.08f, 0.23f, 0.10f}, {0.32f, 0.08f, 0.23f, 0.10f}, {0.32f, 0.08f, 0.24f, 0.08f},
    {0.35f, 0.08f, 0.21f, 0.08f}, {0.36f, 0.10f, 0.21f, 0.12f}, {0.36f, 0.09f, 0.22f, 0.11f},
    {0.37f, 0.08f, 0.23f, 0.10f}, {0.37f, 0.09f, 0.24f, 0.12f}, {0.36f, 0.11f, 0.25f, 0.10f},
    {0.40f, 0.10f, 0.23f, 0.09f}, {0.39f, 0.10f, 0.23f, 0.11f}, {0.38f, 0.08f, 0.22f, 0.09f},
    {0.37f, 0.07f, 0.22f, 0.07f}, {0.36f, 0.08f, 0.21f, 0.09f}, {0.35f, 0.10f, 0.21f, 0.09f},
};

} // namespace qvl::basic_pitch::measured
