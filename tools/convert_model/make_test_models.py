#!/usr/bin/env python3
"""Writes two small stand-ins for the transcription model into OUTPUT_DIR.

interface_model.onnx: the real tensor names, shapes and free batch dimension; each output is
a sigmoid of the window's first 172 samples times a per-bin weight, so values lie in 0..1 and
follow the input.
wrong_shape_model.onnx: the same with a 44,100-sample input, which the session must refuse.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

system_python.ensure_onnx()

import numpy as np  # noqa: E402
from onnx import TensorProto, checker, helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402


def build_model(window_samples):
    nodes = [
        helper.make_node("Slice", [mi.INPUT_NAME, "starts", "ends", "axes"], ["frames"],
                         name="first_frames"),
    ]
    initialisers = [
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([mi.FRAMES], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
    ]
    outputs = []
    for index, (name, (batch_dim, bins)) in enumerate(mi.OUTPUTS.items()):
        weights = np.linspace(-4.0, 4.0, bins, dtype=np.float32).reshape(1, 1, bins)
        bias = np.full((1, 1, bins), 0.1 * index - 0.5, np.float32)
        initialisers += [numpy_helper.from_array(weights, f"weights_{index}"),
                         numpy_helper.from_array(bias, f"bias_{index}")]
        nodes += [
            helper.make_node("Mul", ["frames", f"weights_{index}"], [f"scaled_{index}"],
                             name=f"scale_{index}"),
            helper.make_node("Add", [f"scaled_{index}", f"bias_{index}"], [f"logits_{index}"],
                             name=f"shift_{index}"),
            helper.make_node("Sigmoid", [f"logits_{index}"], [name], name=f"squash_{index}"),
        ]
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT,
                                                     [batch_dim, mi.FRAMES, bins]))
    graph = helper.make_graph(
        nodes, "interface_test_model",
        [helper.make_tensor_value_info(mi.INPUT_NAME, TensorProto.FLOAT,
                                       [mi.BATCH_DIM, window_samples, 1])],
        outputs, initialisers)
    model = helper.make_model(graph, producer_name="quorvel-test-models",
                              opset_imports=[helper.make_opsetid("", mi.OPSET)])
    model.ir_version = mi.IR_VERSION
    checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_DIR")
    output_dir = sys.argv[1]
    os.makedirs(output_dir, exist_ok=True)
    for file_name, window_samples in (("interface_model.onnx", mi.WINDOW_SAMPLES),
                                      ("wrong_shape_model.onnx", 44100)):
        with open(os.path.join(output_dir, file_name), "wb") as out:
            out.write(build_model(window_samples).SerializeToString())


if __name__ == "__main__":
    main()
