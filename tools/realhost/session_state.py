"""Checks the plug-in state that Ardour saved in a session file and leaves only that state to
restore the plug-in: the parameter values Ardour keeps beside it are removed, so that a reload
shows what the plug-in's own state brought back.

Usage: session_state.py SESSION.ardour
"""
import base64
import re
import struct
import sys

STATE_BYTES = 112214
# Fields of the plug-in's state as state_save.lua set them: (offset, expected int32, name).
EXPECTED = [(0, 20, "version"), (12, 0xFFD, "scale mask"), (24, 3, "stability"), (52, 120, "hold"),
            (56, 1, "shift octave"), (60, 7, "chord")]


def component_state(chunk):
    """The component's chunk of a VST 3 preset: header "VST3", version, class id, list offset."""
    if chunk[:4] != b"VST3":
        sys.exit("FAIL: the saved state is not a VST 3 preset")
    (list_offset,) = struct.unpack_from("<q", chunk, 40)
    if chunk[list_offset:list_offset + 4] != b"List":
        sys.exit("FAIL: the saved preset has no chunk list")
    (count,) = struct.unpack_from("<i", chunk, list_offset + 4)
    for entry in range(count):
        at = list_offset + 8 + entry * 20
        chunk_id = chunk[at:at + 4]
        offset, size = struct.unpack_from("<qq", chunk, at + 4)
        if chunk_id == b"Comp":
            return chunk[offset:offset + size]
    sys.exit("FAIL: the saved preset holds no processor state")


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        session = f.read()
    found = re.search(r"<vst3 [^>]*>(.*?)<chunk>(.*?)</chunk>", session, re.S)
    if not found:
        sys.exit("FAIL: the session holds no plug-in state")
    state = component_state(base64.b64decode(found.group(2)))
    if len(state) != STATE_BYTES:
        sys.exit(f"FAIL: the saved processor state has {len(state)} bytes, not {STATE_BYTES}")
    for offset, expected, name in EXPECTED:
        (value,) = struct.unpack_from("<i", state, offset)
        if value != expected:
            sys.exit(f"FAIL: the saved {name} is {value}, not {expected}")
    print(f"CHECK: the session holds the plug-in's state of {len(state)} bytes with the settings made")
    session = session[:found.start(1)] + "\n" + session[found.end(1):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(session)


main()
