"""Pieces shared by the small stand-in models that tests use in place of the transcription
model: the window's first frames as the graph's working tensor, and the finished model with
the real interface around a test graph."""
import os

from onnx import TensorProto, checker, helper, numpy_helper
import numpy as np

import model_interface as mi


def first_frames_nodes():
    """Nodes and initialisers that slice the window's first 172 samples into "frames"."""
    nodes = [helper.make_node("Slice", [mi.INPUT_NAME, "starts", "ends", "axes"], ["frames"],
                              name="first_frames")]
    initialisers = [
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([mi.FRAMES], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
    ]
    return nodes, initialisers


def output_info(name, batch_dim, bins):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [batch_dim, mi.FRAMES, bins])


def finish_model(graph_name, nodes, outputs, initialisers, window_samples=mi.WINDOW_SAMPLES):
    """The checked model: the transcription model's input around the given graph."""
    graph = helper.make_graph(
        nodes, graph_name,
        [helper.make_tensor_value_info(mi.INPUT_NAME, TensorProto.FLOAT,
                                       [mi.BATCH_DIM, window_samples, 1])],
        outputs, initialisers)
    model = helper.make_model(graph, producer_name="quorvel-test-models",
                              opset_imports=[helper.make_opsetid("", mi.OPSET)])
    model.ir_version = mi.IR_VERSION
    checker.check_model(model)
    return model


def write_model(model, output_dir, file_name):
    os.makedirs(output_dir, exist_ok=True)
    with open(os.path.join(output_dir, file_name), "wb") as out:
        out.write(model.SerializeToString())
