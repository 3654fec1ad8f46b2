"""Removes most of the transposes that the NHWC-to-NCHW wrapping of convolutions leaves.

A transpose is moved below the squeezes, unsqueezes and element-wise operations that read it,
so that it meets the next transpose; two transposes in a row become one, and a transpose that
keeps the shape and only moves dimensions of size 1 is dropped.
"""
from onnx import helper

_ELEMENTWISE = {"Relu", "Sigmoid", "Neg", "Sqrt", "Log"}


def _perm(node):
    return list(node.attribute[0].ints)


def _moves_only_unit_dims(perm, shape):
    moved = [p for p in perm if shape[p] != 1]
    return moved == sorted(moved)


class TransposeCleanup:
    def __init__(self, shapes, constant, int64s):
        self.shapes = shapes      # tensor name -> shape, kept up to date
        self.constant = constant  # initialiser name -> array
        self.int64s = int64s      # registers an int64 initialiser, returns its name

    def run(self, nodes):
        while True:
            sunk, moved = self._sink(nodes)
            nodes, merged = self._merge(sunk)
            if not moved and not merged:
                return nodes

    def _sink(self, nodes):
        producer, result, moved = {}, [], False
        for node in nodes:
            source = producer.get(node.input[0]) if node.input else None
            rewrite = None
            if source is not None and source.op_type == "Transpose":
                rewrite = self._swap(source, node)
            for new_node in rewrite or [node]:
                result.append(new_node)
                producer[new_node.output[0]] = new_node
            moved = moved or rewrite is not None
        return result, moved

    def _swap(self, transpose, node):
        """node(transpose(x)) as transpose'(node'(x)), or None where that does not apply."""
        perm, x = _perm(transpose), transpose.input[0]
        x_shape = self.shapes[x]
        inner_name = f"{node.output[0]}/before_transpose"
        if node.op_type in _ELEMENTWISE:
            inner = helper.make_node(node.op_type, [x], [inner_name], name=inner_name)
            inner_shape, outer_perm = x_shape, perm
        elif node.op_type == "Unsqueeze":
            axes = sorted(int(a) % (len(perm) + len(self.constant[node.input[1]]))
                          for a in self.constant[node.input[1]])
            rank = len(perm) + len(axes)
            kept = [j for j in range(rank) if j not in axes]
            outer_perm = [j if j in axes else kept[perm[kept.index(j)]] for j in range(rank)]
            inner_shape = [1] * rank
            for position, size in zip(kept, x_shape):
                inner_shape[position] = size
            inner = helper.make_node("Unsqueeze", [x, self.int64s(f"{inner_name}/axes", axes)],
                                     [inner_name], name=inner_name)
        elif node.op_type == "Squeeze":
            axes = sorted(int(a) % len(perm) for a in self.constant[node.input[1]])
            removed = sorted(perm[a] for a in axes)
            kept = [d for d in range(len(perm)) if d not in removed]
            remaining = [i for i in range(len(perm)) if i not in axes]
            outer_perm = [kept.index(perm[i]) for i in remaining]
            inner_shape = [x_shape[d] for d in kept]
            inner = helper.make_node("Squeeze", [x, self.int64s(f"{inner_name}/axes", removed)],
                                     [inner_name], name=inner_name)
        else:
            return None
        self.shapes[inner_name] = tuple(inner_shape)
        outer = helper.make_node("Transpose", [inner_name], [node.output[0]], name=node.name,
                                 perm=outer_perm)
        return [inner, outer]

    def _merge(self, nodes):
        producer, renamed, result, merged = {}, {}, [], False
        for node in nodes:
            node.input[:] = [renamed.get(name, name) for name in node.input]
            if node.op_type == "Transpose":
                inner = producer.get(node.input[0])
                if inner is not None and inner.op_type == "Transpose":
                    node.input[0] = inner.input[0]
                    node.attribute[0].ints[:] = [_perm(inner)[p] for p in _perm(node)]
                    merged = True
                in_shape = self.shapes[node.input[0]]
                if (self.shapes[node.output[0]] == tuple(in_shape)
                        and _moves_only_unit_dims(_perm(node), in_shape)):
                    renamed[node.output[0]] = node.input[0]
                    merged = True
                    continue
            result.append(node)
            producer[node.output[0]] = node
        return result, merged
