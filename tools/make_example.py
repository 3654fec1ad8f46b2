#!/usr/bin/python3
"""Generates examples/plucked_melody.flac: a plucked-string melody, 48 kHz mono, 16-bit.

Each note is a Karplus-Strong string (a noise burst circulating in a delay line with a
two-point averaging loss filter), so the recording behaves like a real plucked instrument:
a bright attack, a decaying partial series and a slight pitch glide of the first period.
The melody spans E2 to E5, repeats two notes and holds two rests, and lasts about ten
seconds. The ground truth is written beside it as examples/plucked_melody.notes.txt.

Usage: tools/make_example.py [output.flac]
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

SAMPLE_RATE = 48000
TAIL_SECONDS = 0.6
SEED = 20240611
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

# (onset in seconds, MIDI pitch, duration in seconds, peak level 0..1); gaps are rests.
MELODY = [
    (0.25, 40, 0.70, 0.80),  # E2
    (1.00, 47, 0.45, 0.70),  # B2
    (1.50, 52, 0.45, 0.70),  # E3
    (2.00, 55, 0.45, 0.65),  # G3
    (2.50, 59, 0.90, 0.70),  # B3
    # rest 3.40 .. 4.00
    (4.00, 64, 0.45, 0.60),  # E4
    (4.50, 64, 0.45, 0.60),  # E4 repeated
    (5.00, 67, 0.45, 0.55),  # G4
    (5.50, 71, 0.45, 0.55),  # B4
    (6.00, 76, 0.80, 0.50),  # E5
    # rest 6.80 .. 7.50
    (7.50, 69, 0.45, 0.60),  # A4
    (8.00, 62, 0.45, 0.65),  # D4
    (8.50, 62, 0.45, 0.65),  # D4 repeated
    (9.00, 57, 0.60, 0.70),  # A3
    (9.70, 45, 0.90, 0.80),  # A2
]


def midi_to_hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69) / 12.0)


def note_name(pitch):
    return f"{NOTE_NAMES[pitch % 12]}{pitch // 12 - 1}"


def pluck(pitch, duration, level, rng):
    """One Karplus-Strong note of `duration` seconds, damped to silence at its end."""
    period = SAMPLE_RATE / midi_to_hz(pitch)
    delay = int(period - 0.5)  # the averaging filter adds half a sample
    fraction = period - 0.5 - delay  # first-order all-pass tunes the remainder
    allpass = (1.0 - fraction) / (1.0 + fraction)
    line = rng.uniform(-1.0, 1.0, delay)
    line -= line.mean()
    length = int(duration * SAMPLE_RATE)
    out = np.empty(length)
    loss = 0.996 if pitch < 60 else 0.992
    previous = 0.0
    allpass_state = 0.0
    for n in range(length):
        current = line[n % delay]
        averaged = loss * 0.5 * (current + previous)
        tuned = allpass * averaged + allpass_state
        allpass_state = averaged - allpass * tuned
        previous = current
        line[n % delay] = tuned
        out[n] = current
    release = min(length, int(0.03 * SAMPLE_RATE))
    out[length - release:] *= np.linspace(1.0, 0.0, release)
    return level * out / max(1e-9, np.abs(out).max())


def render():
    rng = np.random.default_rng(SEED)
    end = max(onset + duration for onset, _, duration, _ in MELODY)
    signal = np.zeros(int((end + TAIL_SECONDS) * SAMPLE_RATE))
    for onset, pitch, duration, level in MELODY:
        note = pluck(pitch, duration, level, rng)
        start = int(onset * SAMPLE_RATE)
        signal[start:start + len(note)] += note
    return np.clip(signal, -1.0, 1.0)


def write_flac(signal, path):
    pcm = np.round(signal * 32767.0).astype("<i2")
    with tempfile.TemporaryDirectory() as folder:
        wav_path = os.path.join(folder, "melody.wav")
        with wave.open(wav_path, "wb") as wav:
            wav.setnchannels(1)
            wav.setsampwidth(2)
            wav.setframerate(SAMPLE_RATE)
            wav.writeframes(pcm.tobytes())
        subprocess.run(["flac", "--silent", "--best", "--force", "-o", path, wav_path],
                       check=True)


def write_notes(path):
    with open(path, "w", encoding="utf-8") as notes:
        notes.write("# Ground truth of plucked_melody.flac (48 kHz mono), written by "
                    "tools/make_example.py\n")
        notes.write("# onset_s  duration_s  midi  name  hz\n")
        for onset, pitch, duration, _ in MELODY:
            notes.write(f"{onset:7.3f}  {duration:10.3f}  {pitch:4d}  {note_name(pitch):4s}  "
                        f"{midi_to_hz(pitch):8.2f}\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples",
                                                                 "plucked_melody.flac")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    signal = render()
    write_flac(signal, output)
    write_notes(os.path.splitext(output)[0] + ".notes.txt")
    print(f"{output}: {len(signal) / SAMPLE_RATE:.2f} s, {len(MELODY)} notes")
    for onset, pitch, duration, _ in MELODY:
        print(f"  {onset:6.2f} s  {note_name(pitch):4s} ({pitch})  {duration:.2f} s")


if __name__ == "__main__":
    main()
