#!/usr/bin/env python3
"""Writes failing_run_model.onnx into OUTPUT_DIR: the transcription model's input interface,
but outputs one bin short, so a session builds and every run into correctly shaped output
buffers fails inside the runtime."""
import os
import sys

CONVERT_MODEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                 "convert_model")
sys.path.insert(0, CONVERT_MODEL_DIR)
import system_python  # noqa: E402

system_python.ensure_onnx()

import numpy as np  # noqa: E402
from onnx import TensorProto, checker, helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_failing_run_model.py OUTPUT_DIR")
    initialisers = [
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([mi.FRAMES], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
    ]
    nodes = [helper.make_node("Slice", [mi.INPUT_NAME, "starts", "ends", "axes"], ["frames"])]
    outputs = []
    for index, (name, (batch_dim, bins)) in enumerate(mi.OUTPUTS.items()):
        short_bins = bins - 1
        initialisers.append(numpy_helper.from_array(np.ones((1, 1, short_bins), np.float32), f"w{index}"))
        nodes += [helper.make_node("Mul", ["frames", f"w{index}"], [f"scaled{index}"]),
                  helper.make_node("Sigmoid", [f"scaled{index}"], [name])]
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT,
                                                     [batch_dim, mi.FRAMES, short_bins]))
    graph = helper.make_graph(
        nodes, "failing_run_model",
        [helper.make_tensor_value_info(mi.INPUT_NAME, TensorProto.FLOAT,
                                       [mi.BATCH_DIM, mi.WINDOW_SAMPLES, 1])],
        outputs, initialisers)
    model = helper.make_model(graph, producer_name="quorvel-test-models",
                              opset_imports=[helper.make_opsetid("", mi.OPSET)])
    model.ir_version = mi.IR_VERSION
    checker.check_model(model)
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "failing_run_model.onnx"), "wb") as out:
        out.write(model.SerializeToString())


if __name__ == "__main__":
    main()
