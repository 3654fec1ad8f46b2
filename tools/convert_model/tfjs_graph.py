"""Reads a TensorFlow.js graph model (model.json plus its weight shards) into plain Python data."""
import base64
import json
import os
from dataclasses import dataclass, field

import numpy as np

_DTYPES = {"float32": np.float32, "int32": np.int32}


@dataclass
class TfNode:
    name: str
    op: str
    inputs: list
    attrs: dict = field(default_factory=dict)


@dataclass
class TfGraph:
    nodes: list           # in the file's order, constants left out
    constants: dict       # constant node name -> numpy array
    signature: dict


def _decode_attr(value):
    if "list" in value:
        items = value["list"]
        if "i" in items:
            return [int(i) for i in items["i"]]
        if "s" in items:
            return [base64.b64decode(s).decode("ascii") for s in items["s"]]
        if "f" in items:
            return [float(f) for f in items["f"]]
        return []
    if "i" in value:
        return int(value["i"])
    if "s" in value:
        return base64.b64decode(value["s"]).decode("ascii")
    if "f" in value:
        return float(value["f"])
    if "b" in value:
        return bool(value["b"])
    if "type" in value:
        return value["type"]
    if "shape" in value:
        return [int(d["size"]) for d in value["shape"].get("dim", [])]
    raise ValueError(f"unknown attribute encoding {value}")


def _read_weights(model_dir, manifest):
    constants = {}
    for group in manifest:
        data = b"".join(open(os.path.join(model_dir, path), "rb").read() for path in group["paths"])
        offset = 0
        for spec in group["weights"]:
            if "quantization" in spec:
                raise ValueError(f"quantised weight {spec['name']} is not supported")
            dtype = np.dtype(_DTYPES[spec["dtype"]]).newbyteorder("<")
            count = int(np.prod(spec["shape"], dtype=np.int64))
            array = np.frombuffer(data, dtype=dtype, count=count, offset=offset)
            constants[spec["name"]] = array.reshape(spec["shape"]).astype(dtype.newbyteorder("="))
            offset += count * dtype.itemsize
        if offset != len(data):
            raise ValueError("weight shards hold more bytes than the manifest names")
    return constants


def read_graph(model_dir):
    with open(os.path.join(model_dir, "model.json"), encoding="utf-8") as f:
        model = json.load(f)
    if model.get("format") != "graph-model":
        raise ValueError("not a TensorFlow.js graph model")
    constants = _read_weights(model_dir, model["weightsManifest"])
    nodes = []
    for entry in model["modelTopology"]["node"]:
        if entry["op"] == "Const":
            if entry["name"] not in constants:
                raise ValueError(f"constant {entry['name']} has no weight data")
            continue
        attrs = {key: _decode_attr(value) for key, value in entry.get("attr", {}).items()}
        nodes.append(TfNode(entry["name"], entry["op"], list(entry.get("input", [])), attrs))
    return TfGraph(nodes, constants, model["signature"])
