"""Builds the transcription model from the TensorFlow.js graph's weights as one NCHW graph.

It computes what the plain translation computes, arranged for ONNX Runtime's fast kernels:
frequency on the height axis and time on the width axis throughout, so no transpose stands
between convolutions; the constant-Q stage as one convolution per octave; the harmonic stacks
as gathers of constant rows; the convolutions over many frequency bins in phase form, where
channel c * 4 + p holds bin 4 v + p of channel c, which gives them enough channels for the
runtime's blocked kernels. The TensorFlow graph supplies every weight and every layout
constant; a graph that differs from the one this expects is refused.
"""
import numpy as np

import model_interface as mi
from graph_emitter import GraphEmitter
from tf_to_onnx import BATCH, short_name

_CQT = "cq_t2010v2_1/"
_OCTAVES = 9
_PHASES = 4  # frequency phases of the stacks; 264 bins are 66 rows of 4
_TIME_PHASES = 4  # time phases of the one-output convolutions; 172 frames are 43 groups of 4
_DOWNSAMPLE_GROUP = 16


def _conv_name(index):
    return f"{_CQT}conv1d" + ("" if index == 0 else f"_{index}")


def _same_pads(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def phase_kernel(weights, pads, in_phases, freq_phases, time_phases):
    """A convolution's weights [out, in, freq, time] for input and output in phase form.

    The input holds bin in_phases * v + p of channel c in channel c * in_phases + p (frames
    plain); output channel (o * freq_phases + q) * time_phases + r holds bin freq_phases * v + q
    of channel o at frame time_phases * u + r. pads are the plain convolution's (frequency, time)
    pads before, for stride 1. Returns the kernel, its strides and its pads.
    """
    outs, ins, kf, kt = weights.shape
    freq_pad, time_pad = pads
    if freq_phases % in_phases:
        raise ValueError(f"{freq_phases} output phases on {in_phases} input phases")
    stride = freq_phases // in_phases
    low = -freq_pad // in_phases
    high = (freq_phases - 1 + kf - 1 - freq_pad) // in_phases
    kernel = np.zeros((outs * freq_phases * time_phases, ins * in_phases, high - low + 1,
                       time_phases + kt - 1), dtype=weights.dtype)
    for q in range(freq_phases):
        for i in range(kf):
            row, p = divmod(q + i - freq_pad, in_phases)
            for r in range(time_phases):
                kernel[(np.arange(outs) * freq_phases + q) * time_phases + r, p::in_phases,
                       row - low, r:r + kt] = weights[:, :, i, :]
    return kernel, (stride, time_phases), (-low, time_pad, high - stride + 1, kt - 1 - time_pad)


class NchwGraph(GraphEmitter):
    def __init__(self, graph):
        super().__init__()
        self.graph = graph
        self.by_name = {short_name(node.name): node for node in graph.nodes}

    # Reading the TensorFlow graph -------------------------------------------------------------

    def node(self, name, op):
        node = self.by_name.get(name)
        if node is None or node.op != op:
            raise ValueError(f"expected a {op} node {name}")
        return node

    def const(self, node, index):
        return self.graph.constants[node.inputs[index]]

    def conv_weights(self, name, stride=(1, 1)):
        """ONNX weights [out, in, freq, time] and bias of a TensorFlow convolution over
        [batch, time, freq, channels]."""
        node = self.node(name, "_FusedConv2D")
        if node.attrs["padding"] != "SAME" or node.attrs["strides"] != [1, 1, stride[1], 1] \
                or node.attrs.get("dilations", [1, 1, 1, 1]) != [1, 1, 1, 1]:
            raise ValueError(f"{name}: unexpected convolution attributes")
        return self.const(node, 1).transpose(3, 2, 1, 0), self.const(node, 2)

    def scalar(self, name, op, index=1):
        return float(self.const(self.node(name, op), index).reshape(()))

    # Stages -----------------------------------------------------------------------------------

    def build(self):
        audio = self.emit("Reshape", [mi.INPUT_NAME, self.int64s("audio/shape", [0, 1, 1, mi.WINDOW_SAMPLES])],
                          "audio", (BATCH, 1, 1, mi.WINDOW_SAMPLES))
        stacked = self.harmonic_stacks(self.normalised_log(self.constant_q(audio)))
        contour, note, onset = self.heads(*stacked)
        return [self.frame_major(contour, mi.CONTOUR_NAME, mi.CONTOUR_BINS),
                self.frame_major(note, mi.NOTE_NAME, mi.NOTE_BINS),
                self.frame_major(onset, mi.ONSET_NAME, mi.NOTE_BINS)]

    def constant_q(self, audio):
        """The squared magnitudes [batch, bins, frames] of the constant-Q transform."""
        signal, octaves = audio, []
        for octave in range(_OCTAVES):
            real = self.node(_conv_name(3 * octave), "Conv2D")
            imag = self.node(_conv_name(3 * octave + 1), "Conv2D")
            hop = real.attrs["strides"][2]
            if imag.attrs["strides"][2] != hop or real.attrs["padding"] != "VALID":
                raise ValueError(f"octave {octave}: unexpected filter attributes")
            kernels = np.concatenate([self.const(real, 1)[0, :, 0, :], self.const(imag, 1)[0, :, 0, :]], axis=1)
            taps = kernels.shape[0]
            mirror = self.node(f"{_CQT}reflection_pad1d/MirrorPad" + ("" if octave == 0 else f"_{octave}"),
                               "MirrorPad")
            reflect = int(self.const(mirror, 1)[2][0])
            length = signal.shape[3] + 2 * reflect
            padded = self.emit("Pad", [signal, self.int64s(f"cqt/{octave}/reflect_pads",
                                                           [0, 0, 0, reflect, 0, 0, 0, reflect])],
                               f"cqt/{octave}/reflected", (BATCH, 1, 1, length), mode="reflect")
            frames = (length - taps) // hop + 1
            weights = self.initialiser(f"cqt/{octave}/filters", kernels.T[:, None, None, :])
            octaves.append(self.emit("Conv", [padded, weights], f"cqt/{octave}/filtered",
                                     (BATCH, kernels.shape[1], 1, frames), kernel_shape=[1, taps], strides=[1, hop]))
            if octave + 1 < _OCTAVES:
                signal = self.downsample(signal, octave)
        if any(o.shape[3] != mi.FRAMES for o in octaves):
            raise ValueError("the octaves do not give one frame per hop")

        bins = octaves[0].shape[1] // 2
        both = self.emit("Concat", list(reversed(octaves)), "cqt/filtered",
                         (BATCH, 2 * bins * _OCTAVES, 1, mi.FRAMES), axis=1)
        squares = self.emit("Mul", [both, both], "cqt/squares", both.shape)
        pairs = self.emit("Reshape", [squares, self.int64s("cqt/pairs/shape", [0, _OCTAVES, 2, bins, mi.FRAMES])],
                          "cqt/pairs", (BATCH, _OCTAVES, 2, bins, mi.FRAMES))
        summed = self.emit("ReduceSum", [pairs, self.int64s("cqt/pair_axis", [2])], "cqt/summed",
                           (BATCH, _OCTAVES, bins, mi.FRAMES), keepdims=0)
        power = self.emit("Reshape", [summed, self.int64s("cqt/power/shape", [0, _OCTAVES * bins, mi.FRAMES])],
                          "cqt/power", (BATCH, _OCTAVES * bins, mi.FRAMES))
        scale = self.const(self.node(f"{_CQT}mul_1", "Mul"), 1)
        kept = scale.shape[0]
        kept_power = self.emit("Slice", [power, self.int64s("cqt/kept/starts", [_OCTAVES * bins - kept]),
                                         self.int64s("cqt/kept/ends", [_OCTAVES * bins]),
                                         self.int64s("cqt/kept/axes", [1])],
                               "cqt/kept", (BATCH, kept, mi.FRAMES))
        return self.emit("Mul", [kept_power, self.initialiser("cqt/scale", (scale * scale).reshape(kept, 1))],
                         "cqt/scaled", kept_power.shape)

    def downsample(self, signal, octave):
        """The anti-aliased half-rate signal. A 1-output convolution runs on the runtime's slow
        path, so _DOWNSAMPLE_GROUP consecutive outputs come from one convolution at that many
        times the stride (row j holds the filter shifted by j strides), then interleave."""
        node = self.node(_conv_name(3 * octave + 2), "Conv2D")
        lowpass = self.const(node, 1)[0, :, 0, 0]
        before, after = self.const(self.node(f"{_CQT}Pad" + ("" if octave == 0 else f"_{octave}"), "Pad"), 1)[2]
        stride = node.attrs["strides"][2]
        length = signal.shape[3] + int(before + after)
        outputs = (length - lowpass.size) // stride + 1
        groups = -(-outputs // _DOWNSAMPLE_GROUP)
        taps = lowpass.size + stride * (_DOWNSAMPLE_GROUP - 1)
        after += stride * _DOWNSAMPLE_GROUP * (groups - 1) + taps - length
        kernel = np.zeros((_DOWNSAMPLE_GROUP, 1, 1, taps), dtype=lowpass.dtype)
        for j in range(_DOWNSAMPLE_GROUP):
            kernel[j, 0, 0, stride * j:stride * j + lowpass.size] = lowpass
        prefix = f"cqt/{octave}"
        padded = self.emit("Pad", [signal, self.int64s(f"{prefix}/zero_pads", [0, 0, 0, int(before), 0, 0, 0, int(after)])],
                           f"{prefix}/zero_padded", (BATCH, 1, 1, signal.shape[3] + int(before + after)))
        grouped = self.emit("Conv", [padded, self.initialiser(f"{prefix}/lowpass", kernel)], f"{prefix}/grouped",
                            (BATCH, _DOWNSAMPLE_GROUP, 1, groups), kernel_shape=[1, taps],
                            strides=[1, stride * _DOWNSAMPLE_GROUP])
        interleaved = self.emit("Transpose", [grouped], f"{prefix}/interleaved",
                                (BATCH, 1, groups, _DOWNSAMPLE_GROUP), perm=[0, 2, 3, 1])
        flat = self.emit("Reshape", [interleaved, self.int64s(f"{prefix}/flat_shape",
                                                              [0, 1, 1, groups * _DOWNSAMPLE_GROUP])],
                         f"{prefix}/flat", (BATCH, 1, 1, groups * _DOWNSAMPLE_GROUP))
        if groups * _DOWNSAMPLE_GROUP == outputs:
            return flat
        return self.emit("Slice", [flat, self.int64s(f"{prefix}/kept_starts", [0]),
                                   self.int64s(f"{prefix}/kept_ends", [outputs]), self.int64s("cqt/time_axis", [3])],
                         f"{prefix}/downsampled", (BATCH, 1, 1, outputs))

    def normalised_log(self, power):
        """Decibels scaled to 0..1 per window (0 for a silent one), then the batch norm."""
        floor = self.scalar("normalized_log_1/add", "AddV2")
        decibel = self.scalar("normalized_log_1/mul", "Mul")
        shape = power.shape
        floored = self.emit("Add", [power, self.floats("log/floor", floor)], "log/floored", shape)
        log = self.emit("Log", [floored], "log/natural", shape)
        db = self.emit("Mul", [log, self.floats("log/decibel", decibel)], "log/decibels", shape)
        least = self.emit("ReduceMin", [db], "log/least", (BATCH, 1, 1), axes=[1, 2], keepdims=1)
        shifted = self.emit("Sub", [db, least], "log/shifted", shape)
        most = self.emit("ReduceMax", [shifted], "log/most", (BATCH, 1, 1), axes=[1, 2], keepdims=1)
        zero = self.floats("log/zero", 0.0)
        silent = self.emit("Equal", [most, zero], "log/silent", most.shape)
        ratio = self.emit("Div", [shifted, most], "log/ratio", shape)
        normalised = self.emit("Where", [silent, zero, ratio], "log/normalised", shape)
        scale = self.scalar("batch_normalization/FusedBatchNormV3/Mul", "Mul")
        offset = self.scalar("batch_normalization/FusedBatchNormV3", "Add")
        scaled = self.emit("Mul", [normalised, self.floats("norm/scale", scale)], "norm/scaled", shape)
        return self.emit("Add", [scaled, self.floats("norm/offset", offset)], "norm/shifted", shape)

    def stack_rows(self, prefix, bins):
        """For each harmonic channel and output bin, the input bin it copies, or -1 for zero."""
        concat = self.node(f"{prefix}/concat", "ConcatV2")
        source = np.arange(bins)
        channels = []
        for name in concat.inputs[:-1]:
            name = short_name(name)
            if name == "batch_normalization/FusedBatchNormV3":
                channels.append(source)
                continue
            pad = self.node(name, "Pad")
            sliced = self.node(short_name(pad.inputs[0]), "StridedSlice")
            begin, end = int(self.const(sliced, 1)[2]), int(self.const(sliced, 2)[2])
            masks = sliced.attrs.get("begin_mask", 0), sliced.attrs.get("end_mask", 0)
            part = source[slice(None if masks[0] & 4 else begin, None if masks[1] & 4 else end)]
            before, after = self.const(pad, 1)[2]
            channels.append(np.concatenate([np.full(before, -1), part, np.full(after, -1)]))
        final = self.node(f"{prefix}/strided_slice_7", "StridedSlice")
        if list(self.const(final, 1)) != [0, 0, 0, 0] or list(self.const(final, 3)) != [1, 1, 1, 1]:
            raise ValueError(f"{prefix}: unexpected final slice")
        return np.stack(channels)[:, :int(self.const(final, 2)[2])]

    def harmonic_stacks(self, spectrum):
        """The harmonic stack [batch, 8, 264, frames] and the same in four-phase form."""
        bins = spectrum.shape[1]
        rows = self.stack_rows("harmonic_stacking", bins)
        if not np.array_equal(rows, self.stack_rows("harmonic-stacking-diff", bins)):
            raise ValueError("the two harmonic stacks differ")
        channels, out_bins = rows.shape
        if out_bins % _PHASES:
            raise ValueError(f"{out_bins} bins do not split into {_PHASES} phases")
        # A zero row after the last bin stands for the bins that the stacks shift in.
        padded = self.emit("Pad", [spectrum, self.int64s("stack/pads", [0, 0, 0, 0, 1, 0])],
                           "stack/padded", (BATCH, bins + 1, mi.FRAMES))
        rows = np.where(rows < 0, bins, rows)
        plain = self.emit("Gather", [padded, self.int64s("stack/plain_rows", rows)], "stack/plain",
                          (BATCH, channels, out_bins, mi.FRAMES), axis=1)
        phased_rows = rows.reshape(channels, out_bins // _PHASES, _PHASES).transpose(0, 2, 1)
        phased = self.emit("Gather", [padded, self.int64s("stack/phased_rows",
                                                          phased_rows.reshape(channels * _PHASES, -1))],
                           "stack/phased", (BATCH, channels * _PHASES, out_bins // _PHASES, mi.FRAMES), axis=1)
        return plain, phased

    def conv(self, name, x, weights, bias, strides, pads):
        inputs = [x, self.initialiser(f"{name}/weights", weights)]
        if bias is not None:
            inputs.append(self.initialiser(f"{name}/bias", bias))
        spatial = [(size + pads[axis] + pads[axis + 2] - weights.shape[2 + axis]) // strides[axis] + 1
                   for axis, size in enumerate(x.shape[2:])]
        return self.emit("Conv", inputs, name, (BATCH, weights.shape[0], *spatial),
                         kernel_shape=list(weights.shape[2:]), strides=list(strides), pads=list(pads))

    def plain_conv(self, name, x, weights, bias, freq_stride=1):
        kf, kt = weights.shape[2:]
        (fb, fa), (tb, ta) = _same_pads(x.shape[2], kf, freq_stride), _same_pads(x.shape[3], kt, 1)
        return self.conv(name, x, weights, bias, (freq_stride, 1), (fb, tb, fa, ta))

    def phase_conv(self, name, x, weights, bias, in_phases, freq_phases, time_phases):
        """A stride-1 SAME convolution of phase-form input with phase-form output."""
        pads = ((weights.shape[2] - 1) // 2, (weights.shape[3] - 1) // 2)
        kernel, strides, kernel_pads = phase_kernel(weights, pads, in_phases, freq_phases, time_phases)
        bias = None if bias is None else np.repeat(bias, freq_phases * time_phases)
        return self.conv(name, x, kernel, bias, strides, kernel_pads)

    def one_output_conv(self, name, parts, bias, in_phases, bins):
        """The sigmoid of a 1-output convolution (the sum of one per input part) as
        [batch, 1, bins, frames]: computed in 4 x 4 phase blocks, so that it has 16 outputs."""
        blocks = [self.phase_conv(f"{name}/{i}", x, weights, bias if i == 0 else None,
                                  in_phases, _PHASES, _TIME_PHASES)
                  for i, (x, weights) in enumerate(parts)]
        total = blocks[0]
        for i, block in enumerate(blocks[1:]):
            total = self.emit("Add", [total, block], f"{name}/sum_{i}", total.shape)
        squashed = self.emit("Sigmoid", [total], f"{name}/blocks", total.shape)
        return self.emit("DepthToSpace", [squashed], name, (BATCH, 1, bins, mi.FRAMES), blocksize=_PHASES)

    def heads(self, plain, phased):
        # Contour: the 3 x 39 convolution and the 5 x 5 one, on the four-phase stack.
        weights, bias = self.conv_weights("re_lu_1/Relu")
        wide = self.phase_conv("contour/wide", phased, weights, bias, _PHASES, _PHASES, 1)
        wide = self.emit("Relu", [wide], "contour/wide_relu", wide.shape)
        weights, bias = self.conv_weights("contours-reduced/BiasAdd")
        contour = self.one_output_conv("contour", [(wide, weights)], bias, _PHASES, mi.CONTOUR_BINS)

        # Note: from the contour, at three contour bins per note bin.
        weights, bias = self.conv_weights("re_lu_2/Relu", (1, 3))
        features = self.plain_conv("note/features", contour, weights, bias, freq_stride=3)
        features = self.emit("Relu", [features], "note/features_relu", features.shape)
        weights, bias = self.conv_weights("conv2d_3/BiasAdd")
        note = self.one_output_conv("note", [(features, weights)], bias, 1, mi.NOTE_BINS)

        # Onset: its own features of the stack, then with the note posteriors.
        weights, bias = self.conv_weights("re_lu_3/Relu", (1, 3))
        onset_features = self.plain_conv("onset/features", plain, weights, bias, freq_stride=3)
        onset_features = self.emit("Relu", [onset_features], "onset/features_relu", onset_features.shape)
        concat = self.node("concat/concat", "ConcatV2")
        if [short_name(n) for n in concat.inputs[:2]] != ["conv2d_3/Sigmoid", "re_lu_3/Relu"]:
            raise ValueError("the onset head does not read the note posteriors first")
        weights, bias = self.conv_weights("conv2d_5/BiasAdd")
        onset = self.one_output_conv("onset", [(note, weights[:, :1]), (onset_features, weights[:, 1:])],
                                     bias, 1, mi.NOTE_BINS)
        return contour, note, onset

    def frame_major(self, x, name, bins):
        """[batch, 1, bins, frames] as the output [batch, frames, bins]."""
        squeezed = self.emit("Reshape", [x, self.int64s(f"{x.name}/bin_major_shape", [0, bins, mi.FRAMES])],
                             f"{x.name}/bin_major", (BATCH, bins, mi.FRAMES))
        return self.emit("Transpose", [squeezed], name, (BATCH, mi.FRAMES, bins), perm=[0, 2, 1])
