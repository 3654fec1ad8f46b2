"""Collects the ONNX nodes and initialisers of a graph under construction, with every shape."""
from dataclasses import dataclass

import numpy as np
from onnx import helper


@dataclass
class Value:
    name: str
    shape: tuple
    const: np.ndarray = None
    dims_of: tuple = None  # entries of a shape vector (ints or BATCH), for shape arithmetic


class GraphEmitter:
    def __init__(self):
        self.nodes = []
        self.initialisers = {}   # ONNX name -> array, in first-use order
        self._by_content = {}    # (dtype, shape, bytes) -> ONNX name
        self.shapes = {}         # ONNX tensor name -> shape, for every emitted tensor

    def initialiser(self, name, array):
        """Registers a constant input; identical arrays share the first one's name."""
        array = np.ascontiguousarray(array)
        key = (array.dtype.str, array.shape, array.tobytes())
        if key in self._by_content:
            return self._by_content[key]
        if name in self.initialisers:
            raise ValueError(f"initialiser name {name} used twice")
        self.initialisers[name] = array
        self._by_content[key] = name
        return name

    def int64s(self, name, values):
        return self.initialiser(name, np.array(values, dtype=np.int64))

    def floats(self, name, values):
        return self.initialiser(name, np.asarray(values, dtype=np.float32))

    def input_name(self, value):
        return value.name if isinstance(value, Value) else value

    def emit(self, op_type, inputs, name, shape, **attrs):
        names = [self.input_name(v) for v in inputs]
        self.nodes.append(helper.make_node(op_type, names, [name], name=name, **attrs))
        self.shapes[name] = tuple(shape)
        return Value(name, tuple(shape))
