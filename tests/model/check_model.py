#!/usr/bin/env python3
"""Checks of the converted transcription model and of the small stand-in models.

usage: check_model.py reproducible TFJS_MODEL_DIR COMMITTED_ONNX
       check_model.py interface COMMITTED_ONNX
"""
import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "convert_model")
sys.path.insert(0, TOOLS)
import system_python  # noqa: E402

system_python.ensure_onnx()

import onnx  # noqa: E402
from onnx import TensorProto  # noqa: E402

import convert  # noqa: E402
import model_interface as mi  # noqa: E402


def check_reproducible(model_dir, committed):
    with open(committed, "rb") as f:
        expected = f.read()
    produced = convert.convert(model_dir).SerializeToString()
    print(f"committed model: {len(expected)} bytes; converted now: {len(produced)} bytes")
    if produced != expected:
        first = next((i for i, (a, b) in enumerate(zip(produced, expected)) if a != b),
                     min(len(produced), len(expected)))
        return [f"conversion differs from {committed} from byte {first} on"]
    return []


def dims(value_info):
    return [d.dim_param or d.dim_value for d in value_info.type.tensor_type.shape.dim]


def interface_faults(path, window_samples):
    """Everything about the model at path that differs from the interface the plug-in binds."""
    model = onnx.load(path)
    faults = []
    try:
        onnx.checker.check_model(model, full_check=True)
    except onnx.checker.ValidationError as error:
        faults.append(f"checker: {error}")
    if model.ir_version != mi.IR_VERSION:
        faults.append(f"IR version {model.ir_version}")
    opsets = {o.domain: o.version for o in model.opset_import}
    if opsets.get("", 0) > mi.OPSET:
        faults.append(f"opsets {opsets}")
    graph = model.graph
    initialised = {i.name for i in graph.initializer}
    inputs = [i for i in graph.input if i.name not in initialised]
    expected_inputs = [(mi.INPUT_NAME, [mi.BATCH_DIM, window_samples, 1])]
    if [(i.name, dims(i)) for i in inputs] != expected_inputs:
        faults.append(f"inputs {[(i.name, dims(i)) for i in inputs]}")
    expected_outputs = [(name, bins) for name, (_, bins) in mi.OUTPUTS.items()]
    got_outputs = [(o.name, dims(o)) for o in graph.output]
    if [name for name, _ in got_outputs] != [name for name, _ in expected_outputs]:
        faults.append(f"outputs {got_outputs}")
    for (name, shape), (_, bins) in zip(got_outputs, expected_outputs):
        if not isinstance(shape[0], str) or shape[1:] != [mi.FRAMES, bins]:
            faults.append(f"{name} has shape {shape}, expected [batch, {mi.FRAMES}, {bins}]")
    for value in list(inputs) + list(graph.output):
        if value.type.tensor_type.elem_type != TensorProto.FLOAT:
            faults.append(f"{value.name} is not float")
    return faults


def check_interface(committed):
    faults = [f"{committed}: {f}" for f in interface_faults(committed, mi.WINDOW_SAMPLES)]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_test_models.py"), folder], check=True)
        for file_name, window_samples in (("interface_model.onnx", mi.WINDOW_SAMPLES),
                                          ("wrong_shape_model.onnx", 44100)):
            path = os.path.join(folder, file_name)
            faults += [f"{file_name}: {f}" for f in interface_faults(path, window_samples)]
    return faults


def main():
    commands = {"reproducible": (check_reproducible, 2), "interface": (check_interface, 1)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) - 2 != commands[sys.argv[1]][1]:
        sys.exit(__doc__.strip())
    check, _ = commands[sys.argv[1]]
    faults = check(*sys.argv[2:])
    for fault in faults:
        print("FAIL", fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
