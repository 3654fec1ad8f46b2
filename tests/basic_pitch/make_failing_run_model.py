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
from onnx import helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402
import test_model_graph as tg  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_failing_run_model.py OUTPUT_DIR")
    nodes, initialisers = tg.first_frames_nodes()
    outputs = []
    for index, (name, (batch_dim, bins)) in enumerate(mi.OUTPUTS.items()):
        short_bins = bins - 1
        initialisers.append(numpy_helper.from_array(np.ones((1, 1, short_bins), np.float32), f"w{index}"))
        nodes += [helper.make_node("Mul", ["frames", f"w{index}"], [f"scaled{index}"]),
                  helper.make_node("Sigmoid", [f"scaled{index}"], [name])]
        outputs.append(tg.output_info(name, batch_dim, short_bins))
    model = tg.finish_model("failing_run_model", nodes, outputs, initialisers)
    tg.write_model(model, sys.argv[1], "failing_run_model.onnx")


if __name__ == "__main__":
    main()
