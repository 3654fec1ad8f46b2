"""Runs the calling script under the system interpreter when this one lacks the onnx package.

The onnx, numpy and protobuf modules come from Debian packages, which only the system
interpreter sees; a python3 found first on PATH (a per-user installation) may not.
"""
import importlib.util
import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def ensure_onnx():
    if importlib.util.find_spec("onnx") is not None:
        return
    already_system = os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON)
    if already_system or not os.access(SYSTEM_PYTHON, os.X_OK):
        sys.exit("the onnx Python package is missing (install python3-onnx)")
    os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
