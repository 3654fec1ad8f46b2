#!/usr/bin/env python3
"""Converts the Basic Pitch TensorFlow.js graph model into the ONNX model the plug-in embeds.

usage: convert.py [--plain] [MODEL_DIR [OUTPUT_FILE]]
MODEL_DIR holds model.json and its weight shard (default: the unpacked npm package in .deps/);
OUTPUT_FILE defaults to source/basic_pitch/model/basic_pitch.onnx. The model is the NCHW graph
of nchw_graph.py; --plain gives instead the operation-by-operation translation of the
TensorFlow graph, slower to run, which the benchmark compares it with. The same input always
gives the same bytes: nodes follow a fixed order, names are fixed, and nothing records time.
"""
import heapq
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

system_python.ensure_onnx()

from onnx import TensorProto, checker, helper, numpy_helper  # noqa: E402

import model_interface as mi  # noqa: E402
from graph_emitter import Value  # noqa: E402
from nchw_graph import NchwGraph  # noqa: E402
from tf_to_onnx import BATCH, Translator  # noqa: E402
from tfjs_graph import read_graph  # noqa: E402
from transpose_cleanup import TransposeCleanup  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_MODEL_DIR = os.path.join(ROOT, ".deps", "basic-pitch-1.0.1", "package", "model")
DEFAULT_OUTPUT = os.path.join(ROOT, "source", "basic_pitch", "model", "basic_pitch.onnx")

# TensorFlow output -> ONNX output name, in the ONNX output order.
TF_OUTPUTS = {"Identity": mi.CONTOUR_NAME, "Identity_1": mi.NOTE_NAME, "Identity_2": mi.ONSET_NAME}


def topological_order(nodes):
    """Kahn's order that prefers the file's order, so the result never depends on hashing."""
    index = {node.name: i for i, node in enumerate(nodes)}
    waiting = [sum(1 for name in node.inputs if name in index) for node in nodes]
    users = [[] for _ in nodes]
    for i, node in enumerate(nodes):
        for name in node.inputs:
            if name in index:
                users[index[name]].append(i)
    ready = [i for i, count in enumerate(waiting) if count == 0]
    heapq.heapify(ready)
    order = []
    while ready:
        i = heapq.heappop(ready)
        order.append(nodes[i])
        for user in users[i]:
            waiting[user] -= 1
            if waiting[user] == 0:
                heapq.heappush(ready, user)
    if len(order) != len(nodes):
        raise ValueError("the graph has a cycle")
    return order


def ancestors(nodes, start):
    by_name = {node.name: node for node in nodes}
    seen, stack = set(), [start]
    while stack:
        node = by_name.get(stack.pop())
        if node is None or node.name in seen:
            continue
        seen.add(node.name)
        stack.extend(node.inputs)
    return seen


def nearest_sigmoid(nodes, start):
    by_name = {node.name: node for node in nodes}
    node = by_name[start]
    while node.op != "Sigmoid":
        node = by_name[node.inputs[0]]
    return node.name


def check_output_roles(nodes):
    """The note branch reads the contour and the onset branch reads the note posteriors."""
    contour, note, onset = (nearest_sigmoid(nodes, tf) for tf in TF_OUTPUTS)
    if contour not in ancestors(nodes, note) or note not in ancestors(nodes, onset):
        raise ValueError("the graph's outputs are not contour, note and onset in this order")
    if onset in ancestors(nodes, note):
        raise ValueError("the note output reads the onset output")


def bind_input(graph, translator):
    placeholders = [node for node in graph.nodes if node.op == "Placeholder"]
    if len(placeholders) != 1:
        raise ValueError("the graph must have exactly one input")
    shape = placeholders[0].attrs["shape"]
    if shape != [-1, mi.WINDOW_SAMPLES, 1]:
        raise ValueError(f"unexpected input shape {shape}")
    shape = (BATCH, mi.WINDOW_SAMPLES, 1)
    translator.values[placeholders[0].name] = Value(mi.INPUT_NAME, shape)
    translator.shapes[mi.INPUT_NAME] = shape


def live_nodes(nodes, outputs):
    needed, kept = set(outputs), []
    for node in reversed(nodes):
        if any(name in needed for name in node.output):
            kept.append(node)
            needed.update(node.input)
    return list(reversed(kept)), needed


def plain_graph(graph):
    """The translated nodes and initialisers, with the outputs checked against the interface."""
    nodes = topological_order(graph.nodes)
    check_output_roles(nodes)
    translator = Translator(graph, TF_OUTPUTS)
    bind_input(graph, translator)
    for node in nodes:
        if node.op != "Placeholder":
            translator.translate(node)
    for tf_name, onnx_name in TF_OUTPUTS.items():
        source = translator.values[tf_name]
        if source.name != onnx_name or source.shape != (BATCH, mi.FRAMES, mi.OUTPUTS[onnx_name][1]):
            raise ValueError(f"{tf_name} gives {source.name} of shape {source.shape}")
    cleanup = TransposeCleanup(translator.shapes, translator.initialisers, translator.int64s)
    return cleanup.run(translator.nodes), translator.initialisers


def nchw_graph(graph):
    check_output_roles(topological_order(graph.nodes))
    builder = NchwGraph(graph)
    for output, onnx_name in zip(builder.build(), TF_OUTPUTS.values()):
        if output.name != onnx_name or output.shape != (BATCH, mi.FRAMES, mi.OUTPUTS[onnx_name][1]):
            raise ValueError(f"the graph gives {output.name} of shape {output.shape}")
    return builder.nodes, builder.initialisers


def convert(model_dir, plain=False):
    graph = read_graph(model_dir)
    nodes, initialisers = (plain_graph if plain else nchw_graph)(graph)
    outputs = [helper.make_tensor_value_info(name, TensorProto.FLOAT, [batch_dim, mi.FRAMES, bins])
               for name, (batch_dim, bins) in mi.OUTPUTS.items()]
    onnx_nodes, needed = live_nodes(nodes, list(mi.OUTPUTS))
    initialisers = [numpy_helper.from_array(array, name)
                    for name, array in initialisers.items() if name in needed]
    onnx_graph = helper.make_graph(
        onnx_nodes, "basic_pitch",
        [helper.make_tensor_value_info(mi.INPUT_NAME, TensorProto.FLOAT,
                                       [mi.BATCH_DIM, mi.WINDOW_SAMPLES, 1])],
        outputs, initialisers)
    model = helper.make_model(onnx_graph, producer_name="quorvel-convert-model",
                              opset_imports=[helper.make_opsetid("", mi.OPSET)],
                              doc_string="Basic Pitch transcription model, converted from the "
                                         "TensorFlow.js graph model of @spotify/basic-pitch 1.0.1")
    model.ir_version = mi.IR_VERSION
    checker.check_model(model, full_check=True)
    return model


def main():
    args = sys.argv[1:]
    plain = args[:1] == ["--plain"]
    args = args[1:] if plain else args
    if len(args) > 2 or any(a.startswith("--") for a in args):
        sys.exit(__doc__.strip().splitlines()[2])
    model_dir = args[0] if args else DEFAULT_MODEL_DIR
    output = args[1] if len(args) > 1 else DEFAULT_OUTPUT
    data = convert(model_dir, plain).SerializeToString()
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
