#!/usr/bin/env python3
"""Turns the Silero v5 ONNX file into the compact weight file the helper reads.

The helper cannot link a protobuf reader in every build, so the 16 kHz branch's
tensors are copied out here, on the build host, in the layout of voice_activity.cpp:
  b"TOVIKVAD" u32 version=1 u32 count, then per tensor:
  u32 name length, name (UTF-8), u32 rank, u32 dims[rank], float32 little-endian data.
Usage: convert_silero.py <silero_vad.onnx> <out.bin> [expected sha256]
"""
import hashlib
import os
import struct
import sys

import onnx
from onnx import numpy_helper

NAMES = [
    "stft.forward_basis_buffer",
    "encoder.0.reparam_conv.weight", "encoder.0.reparam_conv.bias",
    "encoder.1.reparam_conv.weight", "encoder.1.reparam_conv.bias",
    "encoder.2.reparam_conv.weight", "encoder.2.reparam_conv.bias",
    "encoder.3.reparam_conv.weight", "encoder.3.reparam_conv.bias",
    "decoder.rnn.weight_ih", "decoder.rnn.weight_hh",
    "decoder.rnn.bias_ih", "decoder.rnn.bias_hh",
    "decoder.decoder.2.weight", "decoder.decoder.2.bias",
]
PREFIX = "If_0_then_branch__Inline_0__"


def sixteen_khz_branch(model):
    # The graph picks its branch on `sr == 16000`; the then-branch is the 16 kHz model.
    for node in model.graph.node:
        if node.op_type == "If":
            for attribute in node.attribute:
                if attribute.name == "then_branch":
                    return attribute.g
    raise SystemExit("convert_silero: no 16 kHz branch in the model")


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = open(source, "rb").read()
    if len(sys.argv) > 3 and hashlib.sha256(data).hexdigest() != sys.argv[3]:
        raise SystemExit(f"convert_silero: {source} is not the expected model file")
    branch = sixteen_khz_branch(onnx.load_from_string(data))
    tensors = {}
    for node in branch.node:
        if node.op_type == "Constant" and node.output[0].startswith(PREFIX):
            tensors[node.output[0][len(PREFIX):]] = numpy_helper.to_array(node.attribute[0].t)
    for init in branch.initializer:
        if init.name.startswith(PREFIX):
            tensors[init.name[len(PREFIX):]] = numpy_helper.to_array(init)
    out = bytearray(b"TOVIKVAD" + struct.pack("<II", 1, len(NAMES)))
    for name in NAMES:
        if name not in tensors:
            raise SystemExit(f"convert_silero: tensor {name} missing")
        t = tensors[name].astype("<f4")
        encoded = name.encode()
        out += struct.pack("<I", len(encoded)) + encoded
        out += struct.pack("<I", t.ndim) + struct.pack(f"<{t.ndim}I", *t.shape)
        out += t.tobytes()
    with open(target + ".tmp", "wb") as f:
        f.write(out)
    os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
