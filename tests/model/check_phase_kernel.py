#!/usr/bin/env python3
"""Checks the converter's phase-form convolution kernels against the plain convolution.

For each case, random weights and input: the plain stride-1 convolution with SAME pads, and
the phase kernel applied to the input in phase form, whose output blocks are put back in place,
must agree to float64 rounding.
"""
import os
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "convert_model")
sys.path.insert(0, TOOLS)
import system_python  # noqa: E402

system_python.ensure_onnx()

import numpy as np  # noqa: E402

from nchw_graph import phase_kernel  # noqa: E402


def conv(x, w, strides, pads):
    """x [channels, freq, time], w [out, in, freq, time], pads (freq, time before, freq, time after)."""
    xp = np.pad(x, ((0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    rows = (xp.shape[1] - w.shape[2]) // strides[0] + 1
    cols = (xp.shape[2] - w.shape[3]) // strides[1] + 1
    out = np.zeros((w.shape[0], rows, cols))
    for i in range(w.shape[2]):
        for j in range(w.shape[3]):
            patch = xp[:, i:i + strides[0] * (rows - 1) + 1:strides[0], j:j + strides[1] * (cols - 1) + 1:strides[1]]
            out += np.einsum("oc,chw->ohw", w[:, :, i, j], patch)
    return out


def to_phases(x, phases):
    channels, bins, frames = x.shape
    return x.reshape(channels, bins // phases, phases, frames).transpose(0, 2, 1, 3).reshape(channels * phases, -1, frames)


def from_blocks(y, outs, freq_phases, time_phases):
    _, rows, cols = y.shape
    blocks = y.reshape(outs, freq_phases, time_phases, rows, cols).transpose(0, 3, 1, 4, 2)
    return blocks.reshape(outs, rows * freq_phases, cols * time_phases)


# name, (out, in, freq taps, time taps), input phases, output frequency phases, time phases
CASES = [
    ("wide, frequency phases only", (3, 2, 39, 3), 4, 4, 1),
    ("one output in 4 x 4 blocks", (1, 3, 5, 5), 4, 4, 4),
    ("plain input in 4 x 4 blocks", (1, 3, 3, 7), 1, 4, 4),
    ("two input phases, four output phases", (2, 2, 5, 3), 2, 4, 2),
    ("taps shorter than the phases", (2, 2, 1, 1), 4, 4, 4),
]


def main():
    rng = np.random.default_rng(7)
    bins, frames = 48, 24
    failures = 0
    for name, shape, in_phases, freq_phases, time_phases in CASES:
        weights = rng.standard_normal(shape)
        x = rng.standard_normal((shape[1], bins, frames))
        pads = ((shape[2] - 1) // 2, (shape[3] - 1) // 2)
        expected = conv(x, weights, (1, 1), (pads[0], pads[1], shape[2] - 1 - pads[0], shape[3] - 1 - pads[1]))
        kernel, strides, kernel_pads = phase_kernel(weights, pads, in_phases, freq_phases, time_phases)
        got = from_blocks(conv(to_phases(x, in_phases), kernel, strides, kernel_pads), shape[0], freq_phases, time_phases)
        error = np.abs(got - expected).max() if got.shape == expected.shape else np.inf
        ok = error < 1e-9
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: output {got.shape}, max |difference| {error:.2e}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
