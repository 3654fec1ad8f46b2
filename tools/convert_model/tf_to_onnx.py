"""Translates the TensorFlow operations of a graph model into ONNX nodes, one operation at a time.

Tensors keep TensorFlow's layout (NHWC); each convolution is wrapped in the two transposes
to and from ONNX's NCHW (transpose_cleanup removes most of them afterwards). The only dynamic
dimension is the leading batch: arithmetic on shapes that only forwards it is folded away, and
a reshape to such a shape copies the batch dimension instead (ONNX Reshape's 0).
"""
from dataclasses import dataclass

import numpy as np

from graph_emitter import GraphEmitter, Value

BATCH = "batch"
_NAME_PREFIX = "StatefulPartitionedCall/model_1/"
_TO_NCHW = (0, 3, 1, 2)
_TO_NHWC = (0, 2, 3, 1)


def short_name(tf_name):
    return tf_name[len(_NAME_PREFIX):] if tf_name.startswith(_NAME_PREFIX) else tf_name


def _broadcast(a, b):
    a, b = list(a), list(b)
    rank = max(len(a), len(b))
    a = [1] * (rank - len(a)) + a
    b = [1] * (rank - len(b)) + b
    out = []
    for x, y in zip(a, b):
        if x == y or y == 1:
            out.append(x)
        elif x == 1:
            out.append(y)
        else:
            raise ValueError(f"shapes {a} and {b} do not broadcast")
    return tuple(out)


def _axis(axis, rank):
    if not -rank <= axis < rank:
        raise ValueError(f"axis {axis} out of range for rank {rank}")
    return axis % rank


@dataclass
class _SlicePlan:
    starts: list
    ends: list
    axes: list
    steps: list
    shrink: list        # input axes that the slice removes
    new_axes: list      # output positions of inserted axes
    shape: tuple
    stage_shapes: dict  # shape after the "slice" and "shrink" stages


def _plan_strided_slice(name, in_shape, begin, end, strides, masks):
    """TensorFlow's strided slice (without ellipsis) as ONNX Slice, Squeeze and Unsqueeze."""
    plan = _SlicePlan([], [], [], [], [], [], (), {})
    sliced, shape, dim = list(in_shape), [], 0
    for i in range(len(begin)):
        bit = 1 << i
        if masks["new_axis"] & bit:
            plan.new_axes.append(len(shape))
            shape.append(1)
            continue
        size = in_shape[dim]
        if masks["shrink_axis"] & bit:
            if size == BATCH:
                raise NotImplementedError(f"{name}: shrink of the batch dimension")
            index = begin[i] % size
            plan.starts.append(index), plan.ends.append(index + 1)
            plan.axes.append(dim), plan.steps.append(1)
            plan.shrink.append(dim)
            sliced[dim] = 1
        else:
            if strides[i] <= 0:
                raise NotImplementedError(f"{name}: stride {strides[i]}")
            start = None if masks["begin"] & bit else begin[i]
            stop = None if masks["end"] & bit else end[i]
            if size == BATCH:
                if (start, stop, strides[i]) != (None, None, 1):
                    raise NotImplementedError(f"{name}: slice of the batch dimension")
                kept = BATCH
            else:
                kept = len(range(size)[slice(start, stop, strides[i])])
                if kept != size:
                    plan.starts.append(0 if start is None else start)
                    plan.ends.append(size if stop is None else stop)
                    plan.axes.append(dim), plan.steps.append(strides[i])
                sliced[dim] = kept
            shape.append(kept)
        dim += 1
    plan.shape = tuple(shape + list(in_shape[dim:]))
    plan.stage_shapes = {"slice": tuple(sliced),
                         "shrink": tuple(d for i, d in enumerate(sliced) if i not in plan.shrink)}
    return plan


class Translator(GraphEmitter):
    def __init__(self, graph, output_names):
        super().__init__()
        self.graph = graph
        self.output_names = output_names  # TensorFlow node name -> ONNX tensor name
        self.values = {}

    def input_name(self, value):
        return self.runtime_input(value) if isinstance(value, Value) else value

    def runtime_input(self, value):
        if value.dims_of is not None:
            raise NotImplementedError(f"{value.name}: shape arithmetic at run time")
        if value.const is not None:
            array = value.const.astype(np.int64) if value.const.dtype == np.int32 else value.const
            return self.initialiser(value.name, array)
        return value.name

    # Graph walk -------------------------------------------------------------------------------

    def translate(self, tf_node):
        for tf_input in tf_node.inputs:
            if ":" in tf_input or tf_input.startswith("^"):
                raise NotImplementedError(f"{tf_node.name}: input {tf_input}")
        handler = getattr(self, "op_" + tf_node.op.lstrip("_"), None)
        if handler is None:
            raise NotImplementedError(f"{tf_node.name}: operation {tf_node.op}")
        inputs = [self.value(name) for name in tf_node.inputs]
        name = self.output_names.get(tf_node.name, short_name(tf_node.name))
        self.values[tf_node.name] = handler(name, inputs, tf_node.attrs)

    def value(self, tf_name):
        if tf_name in self.values:
            return self.values[tf_name]
        const = self.graph.constants[tf_name]
        return Value(short_name(tf_name), const.shape, const=const)

    # Operations -------------------------------------------------------------------------------

    def op_Placeholder(self, name, inputs, attrs):
        raise ValueError("the graph input is bound before translation")

    def op_Identity(self, name, inputs, attrs):
        (x,) = inputs
        return self.emit("Identity", [x], name, x.shape)

    def op_Shape(self, name, inputs, attrs):
        (x,) = inputs
        return Value(name, (len(x.shape),), dims_of=tuple(x.shape))

    def op_Pack(self, name, inputs, attrs):
        axis = attrs.get("axis", 0)
        if all(v.shape == () and (v.dims_of is not None or v.const is not None) for v in inputs):
            dims = tuple(v.dims_of[0] if v.dims_of is not None else int(v.const) for v in inputs)
            return Value(name, (len(dims),), dims_of=dims)
        rank = len(inputs[0].shape) + 1
        axis = _axis(axis, rank)
        axes = self.int64s(f"{name}/axes", [axis])
        parts = [self.emit("Unsqueeze", [v, axes], f"{name}/part_{i}",
                           v.shape[:axis] + (1,) + v.shape[axis:])
                 for i, v in enumerate(inputs)]
        shape = inputs[0].shape[:axis] + (len(inputs),) + inputs[0].shape[axis:]
        return self.emit("Concat", parts, name, shape, axis=axis)

    def op_ConcatV2(self, name, inputs, attrs):
        *parts, axis_value = inputs
        rank = len(parts[0].shape)
        axis = _axis(int(axis_value.const), rank)
        shape = list(parts[0].shape)
        shape[axis] = sum(p.shape[axis] for p in parts)
        return self.emit("Concat", parts, name, shape, axis=axis)

    def op_Reshape(self, name, inputs, attrs):
        x, target = inputs
        if target.dims_of is not None:
            dims = list(target.dims_of)
            if BATCH in dims[1:] or (dims[0] == BATCH and x.shape[0] != BATCH):
                raise NotImplementedError(f"{name}: batch dimension moved by a reshape")
            codes = [0 if d == BATCH else int(d) for d in dims]
        else:
            codes = [int(d) for d in target.const]
        known = int(np.prod([d for d in x.shape if d != BATCH], dtype=np.int64))
        placed = int(np.prod([c for i, c in enumerate(codes) if c > 0], dtype=np.int64))
        if BATCH in x.shape and codes[0] != 0:
            raise NotImplementedError(f"{name}: reshape across the batch dimension")
        shape = [BATCH if c == 0 else (known // placed if c == -1 else c) for c in codes]
        return self.emit("Reshape", [x, self.int64s(f"{name}/shape", codes)], name, shape)

    def op_ExpandDims(self, name, inputs, attrs):
        x, dim = inputs
        axis = _axis(int(dim.const), len(x.shape) + 1)
        shape = x.shape[:axis] + (1,) + x.shape[axis:]
        return self.emit("Unsqueeze", [x, self.int64s(f"{name}/axes", [axis])], name, shape)

    def op_Squeeze(self, name, inputs, attrs):
        (x,) = inputs
        axes = sorted(_axis(a, len(x.shape)) for a in attrs["squeeze_dims"])
        if not axes or any(x.shape[a] != 1 for a in axes):
            raise NotImplementedError(f"{name}: squeeze of {x.shape} at {axes}")
        shape = tuple(d for i, d in enumerate(x.shape) if i not in axes)
        return self.emit("Squeeze", [x, self.int64s(f"{name}/axes", axes)], name, shape)

    def op_Transpose(self, name, inputs, attrs):
        x, perm = inputs
        perm = [int(p) for p in perm.const]
        return self.emit("Transpose", [x], name, [x.shape[p] for p in perm], perm=perm)

    def op_StridedSlice(self, name, inputs, attrs):
        x, begin, end, strides = inputs
        begin, end, strides = ([int(v) for v in t.const] for t in (begin, end, strides))
        if attrs.get("ellipsis_mask", 0):
            raise NotImplementedError(f"{name}: ellipsis in a strided slice")
        masks = {key: attrs.get(key + "_mask", 0) for key in ("begin", "end", "new_axis", "shrink_axis")}
        if x.dims_of is not None:
            return self._slice_shape_vector(name, x, begin, end, strides, masks)
        plan = _plan_strided_slice(name, x.shape, begin, end, strides, masks)

        # Slice, then drop the shrunk axes, then insert the new ones; the last step is the result.
        steps = []
        if plan.axes:
            steps.append(("slice", "Slice", [self.int64s(f"{name}/starts", plan.starts),
                                             self.int64s(f"{name}/ends", plan.ends),
                                             self.int64s(f"{name}/axes", plan.axes),
                                             self.int64s(f"{name}/steps", plan.steps)]))
        if plan.shrink:
            steps.append(("shrink", "Squeeze", [self.int64s(f"{name}/shrink", plan.shrink)]))
        if plan.new_axes:
            steps.append(("new_axes", "Unsqueeze", [self.int64s(f"{name}/new_axes", plan.new_axes)]))
        if not steps:
            return self.emit("Identity", [x], name, x.shape)
        current = x
        for i, (suffix, op_type, extra) in enumerate(steps):
            last = i == len(steps) - 1
            shape = plan.shape if last else plan.stage_shapes[suffix]
            current = self.emit(op_type, [current] + extra, name if last else f"{name}/{suffix}", shape)
        return current

    def _slice_shape_vector(self, name, x, begin, end, strides, masks):
        if len(begin) != 1 or masks["new_axis"]:
            raise NotImplementedError(f"{name}: slice of a shape vector")
        if masks["shrink_axis"] & 1:
            return Value(name, (), dims_of=(x.dims_of[begin[0]],))
        start = None if masks["begin"] & 1 else begin[0]
        stop = None if masks["end"] & 1 else end[0]
        dims = x.dims_of[slice(start, stop, strides[0])]
        return Value(name, (len(dims),), dims_of=dims)

    def _pad(self, name, x, paddings, mode):
        paddings = np.asarray(paddings.const, dtype=np.int64)
        pads = list(paddings[:, 0]) + list(paddings[:, 1])
        shape = [d if d == BATCH else d + int(b + a) for d, (b, a) in zip(x.shape, paddings)]
        if any(p != 0 for p, d in zip(paddings.sum(axis=1), x.shape) if d == BATCH):
            raise NotImplementedError(f"{name}: padding of the batch dimension")
        return self.emit("Pad", [x, self.int64s(f"{name}/pads", pads)], name, shape, mode=mode)

    def op_Pad(self, name, inputs, attrs):
        x, paddings = inputs
        return self._pad(name, x, paddings, "constant")

    def op_MirrorPad(self, name, inputs, attrs):
        x, paddings = inputs
        if attrs["mode"] != "REFLECT":
            raise NotImplementedError(f"{name}: mirror pad mode {attrs['mode']}")
        return self._pad(name, x, paddings, "reflect")

    def _binary(self, op_type, name, inputs):
        a, b = inputs
        return self.emit(op_type, [a, b], name, _broadcast(a.shape, b.shape))

    def op_Add(self, name, inputs, attrs):
        return self._binary("Add", name, inputs)

    op_AddV2 = op_Add

    def op_Sub(self, name, inputs, attrs):
        return self._binary("Sub", name, inputs)

    def op_Mul(self, name, inputs, attrs):
        return self._binary("Mul", name, inputs)

    def op_DivNoNan(self, name, inputs, attrs):
        # TensorFlow's quotient is 0 wherever the divisor is 0 (a silent window).
        x, y = inputs
        shape = _broadcast(x.shape, y.shape)
        zero = self.initialiser(f"{name}/zero", np.zeros((), dtype=np.float32))
        is_zero = self.emit("Equal", [y, zero], f"{name}/divisor_is_zero", y.shape)
        quotient = self.emit("Div", [x, y], f"{name}/quotient", shape)
        return self.emit("Where", [is_zero, zero, quotient], name, shape)

    def _unary(self, op_type, name, inputs):
        (x,) = inputs
        return self.emit(op_type, [x], name, x.shape)

    def op_Neg(self, name, inputs, attrs):
        return self._unary("Neg", name, inputs)

    def op_Sqrt(self, name, inputs, attrs):
        return self._unary("Sqrt", name, inputs)

    def op_Log(self, name, inputs, attrs):
        return self._unary("Log", name, inputs)

    def op_Sigmoid(self, name, inputs, attrs):
        return self._unary("Sigmoid", name, inputs)

    def op_Square(self, name, inputs, attrs):
        (x,) = inputs
        return self.emit("Mul", [x, x], name, x.shape)

    def _reduce(self, op_type, name, inputs, attrs, axes_as_input):
        x, indices = inputs
        axes = sorted({_axis(int(a), len(x.shape)) for a in np.atleast_1d(indices.const)})
        keep = bool(attrs.get("keep_dims", False))
        shape = [1 if i in axes else d for i, d in enumerate(x.shape) if keep or i not in axes]
        if axes_as_input:
            return self.emit(op_type, [x, self.int64s(f"{name}/axes", axes)], name, shape,
                             keepdims=int(keep))
        return self.emit(op_type, [x], name, shape, axes=axes, keepdims=int(keep))

    def op_Sum(self, name, inputs, attrs):
        return self._reduce("ReduceSum", name, inputs, attrs, axes_as_input=True)

    def op_Min(self, name, inputs, attrs):
        return self._reduce("ReduceMin", name, inputs, attrs, axes_as_input=False)

    def op_Max(self, name, inputs, attrs):
        return self._reduce("ReduceMax", name, inputs, attrs, axes_as_input=False)

    def op_Conv2D(self, name, inputs, attrs):
        x, kernel = inputs
        return self._conv(name, x, kernel, None, attrs, relu=False)

    def op_FusedConv2D(self, name, inputs, attrs):
        x, kernel, *extra = inputs
        fused = attrs["fused_ops"]
        if fused not in (["BiasAdd"], ["BiasAdd", "Relu"]) or len(extra) != 1:
            raise NotImplementedError(f"{name}: fused operations {fused}")
        return self._conv(name, x, kernel, extra[0], attrs, relu=fused[-1] == "Relu")

    def _conv(self, name, x, kernel, bias, attrs, relu):
        if attrs.get("data_format", "NHWC") != "NHWC":
            raise NotImplementedError(f"{name}: data format {attrs['data_format']}")
        strides = attrs["strides"][1:3]
        dilations = attrs.get("dilations", [1, 1, 1, 1])[1:3]
        if attrs["strides"][0] != 1 or attrs["strides"][3] != 1:
            raise NotImplementedError(f"{name}: stride across batch or channels")
        kh, kw, in_channels, out_channels = kernel.const.shape
        if x.shape[3] != in_channels:
            raise ValueError(f"{name}: {x.shape[3]} input channels for a kernel of {in_channels}")
        spatial = x.shape[1:3]
        pads_before, pads_after, out_spatial = [], [], []
        for size, k, stride, dilation in zip(spatial, (kh, kw), strides, dilations):
            reach = (k - 1) * dilation + 1
            if attrs["padding"] == "SAME":
                out = -(-size // stride)
                total = max((out - 1) * stride + reach - size, 0)
                pads_before.append(total // 2)
                pads_after.append(total - total // 2)
            elif attrs["padding"] == "VALID":
                out = (size - reach) // stride + 1
                pads_before.append(0)
                pads_after.append(0)
            else:
                raise NotImplementedError(f"{name}: padding {attrs['padding']}")
            out_spatial.append(out)

        weights = self.initialiser(f"{name}/weights", kernel.const.transpose(3, 2, 0, 1))
        conv_inputs = [self.emit("Transpose", [x], f"{name}/nchw",
                                 [x.shape[p] for p in _TO_NCHW], perm=list(_TO_NCHW)), weights]
        if bias is not None:
            conv_inputs.append(self.runtime_input(bias))
        nchw_shape = (x.shape[0], out_channels, *out_spatial)
        result = self.emit("Conv", conv_inputs, f"{name}/conv", nchw_shape,
                           kernel_shape=[kh, kw], strides=strides, dilations=dilations,
                           pads=pads_before + pads_after)
        if relu:
            result = self.emit("Relu", [result], f"{name}/relu", nchw_shape)
        return self.emit("Transpose", [result], name, [nchw_shape[p] for p in _TO_NHWC],
                         perm=list(_TO_NHWC))
