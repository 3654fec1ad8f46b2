#!/usr/bin/env python3
"""Writes fails_on_sound_model.onnx into OUTPUT_DIR: the transcription model's interface, whose
runs succeed on a silent window and fail inside the runtime on any window with sound (a Gather
whose index is the window's rounded-up peak, over one value), so a worker warms up and then fails."""
import os
import sys

CONVERT_MODEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                 "convert_model")
sys.path.insert(0, CONVERT_MODEL_DIR)
import system_python  # noqa: E402

system_python.ensure_onnx()

import numpy as np  # noqa: E402
from onnx import TensorProto, helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402
import test_model_graph as tg  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fails_on_sound_model.py OUTPUT_DIR")
    nodes, initialisers = tg.first_frames_nodes()
    initialisers.append(numpy_helper.from_array(np.array([0.0], np.float32), "one_value"))
    nodes += [
        helper.make_node("Abs", [mi.INPUT_NAME], ["magnitude"]),
        helper.make_node("ReduceMax", ["magnitude"], ["peak"], keepdims=1),
        helper.make_node("Ceil", ["peak"], ["peak_up"]),
        helper.make_node("Cast", ["peak_up"], ["index"], to=TensorProto.INT64),
        # In range only for index 0, that is for a silent window.
        helper.make_node("Gather", ["one_value", "index"], ["offset"], axis=0),
    ]
    outputs = []
    for index, (name, (batch_dim, bins)) in enumerate(mi.OUTPUTS.items()):
        initialisers.append(numpy_helper.from_array(np.ones((1, 1, bins), np.float32), f"w{index}"))
        nodes += [helper.make_node("Mul", ["frames", f"w{index}"], [f"scaled{index}"]),
                  helper.make_node("Add", [f"scaled{index}", "offset"], [f"shifted{index}"]),
                  helper.make_node("Sigmoid", [f"shifted{index}"], [name])]
        outputs.append(tg.output_info(name, batch_dim, bins))
    model = tg.finish_model("fails_on_sound_model", nodes, outputs, initialisers)
    tg.write_model(model, sys.argv[1], "fails_on_sound_model.onnx")


if __name__ == "__main__":
    main()
