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
from onnx import helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402
import test_model_graph as tg  # noqa: E402


def build_model(window_samples):
    nodes, initialisers = tg.first_frames_nodes()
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
        outputs.append(tg.output_info(name, batch_dim, bins))
    return tg.finish_model("interface_test_model", nodes, outputs, initialisers, window_samples)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_DIR")
    for file_name, window_samples in (("interface_model.onnx", mi.WINDOW_SAMPLES),
                                      ("wrong_shape_model.onnx", 44100)):
        tg.write_model(build_model(window_samples), sys.argv[1], file_name)


if __name__ == "__main__":
    main()
