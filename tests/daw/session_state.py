#!/usr/bin/env python3
"""Reads and writes the state of a Korvalest plug-in inside an Ardour session file.

Ardour keeps a VST 3 plug-in's state as a base64 chunk in the preset-file
layout: a "VST3" header with the class ID and the offset of a chunk list,
the component state ("Comp"), the controller state ("Cont") and the list.
Both states hold our own document: a 4-byte little-endian length and the
compact JSON text.

  session_state.py get SESSION.ardour ROUTE PLUGIN
      prints the document's "path" and its "Follow DAW transport" value
  session_state.py set SESSION.ardour ROUTE PLUGIN PATH FOLLOW
      stores PATH and FOLLOW (0 or 1) in both states and in Ardour's own
      copies of the parameter
  session_state.py preset SESSION.ardour ROUTE PLUGIN PATH FOLLOW OUT.vstpreset
      writes the plug-in's state with PATH and FOLLOW as a preset file
  session_state.py range SESSION.ardour FRAMES
      sets the session range (what an export covers) to frames 0 to FRAMES
"""

import base64
import json
import struct
import sys
import xml.etree.ElementTree as ET

FOLLOW_ID = 2  # "Follow DAW transport"
HEADER_SIZE = 4 + 4 + 32 + 8


def fail(message):
    print(f"session_state: {message}", file=sys.stderr)
    sys.exit(1)


def find_vst3_node(root, route_name, plugin_name):
    for route in root.iter("Route"):
        if route.get("name") != route_name:
            continue
        for proc in route.iter("Processor"):
            if proc.get("type") == "vst3" and proc.get("name") == plugin_name:
                node = proc.find("vst3")
                if node is None or node.find("chunk") is None:
                    fail(f"{route_name}/{plugin_name} has no saved chunk")
                return proc, node
    fail(f"no {plugin_name} on the track {route_name}")


def split_chunk(blob):
    if blob[:4] != b"VST3":
        fail("the chunk is not in the VST 3 preset layout")
    list_offset = struct.unpack_from("<q", blob, 40)[0]
    if blob[list_offset:list_offset + 4] != b"List":
        fail("the chunk has no chunk list")
    count = struct.unpack_from("<i", blob, list_offset + 4)[0]
    parts = {}
    pos = list_offset + 8
    for _ in range(count):
        cid = blob[pos:pos + 4]
        offset, size = struct.unpack_from("<qq", blob, pos + 4)
        parts[cid.decode("ascii")] = blob[offset:offset + size]
        pos += 20
    return blob[:40], parts


def join_chunk(header, parts):
    body = bytearray()
    entries = []
    for cid, data in parts.items():
        entries.append((cid, HEADER_SIZE + len(body), len(data)))
        body += data
    out = bytearray(header)
    out += struct.pack("<q", HEADER_SIZE + len(body))
    out += body
    out += b"List" + struct.pack("<i", len(entries))
    for cid, offset, size in entries:
        out += cid.encode("ascii") + struct.pack("<qq", offset, size)
    return bytes(out)


def read_document(data):
    length = struct.unpack_from("<i", data, 0)[0]
    if length < 1 or 4 + length > len(data):
        fail("the state has a bad length field")
    return json.loads(data[4:4 + length].decode("utf-8"))


def write_document(doc):
    text = json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    return struct.pack("<i", len(text)) + text


def set_range(session, frames):
    # Ardour's Lua has no call for the session range; its XML has one.
    tree = ET.parse(session)
    root = tree.getroot()
    rate = int(root.get("sample-rate"))
    per_second = int(root.find("TempoMap").get("superclocks-per-second"))
    locations = root.find("Locations")
    for old in [l for l in locations if "IsSessionRange" in l.get("flags", "")]:
        locations.remove(old)
    ET.SubElement(locations, "Location", {
        "id": "999999", "name": "session", "start": "a0", "end": f"a{frames * per_second // rate}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    tree.write(session, encoding="UTF-8", xml_declaration=True)


def main(argv):
    if len(argv) == 4 and argv[1] == "range":
        set_range(argv[2], int(argv[3]))
        return
    counts = {"get": 5, "set": 7, "preset": 8}
    if len(argv) < 2 or counts.get(argv[1]) != len(argv):
        fail("usage: get SESSION ROUTE PLUGIN | set SESSION ROUTE PLUGIN PATH FOLLOW"
             " | preset SESSION ROUTE PLUGIN PATH FOLLOW OUT | range SESSION FRAMES")
    command, session, route, plugin = argv[1:5]
    tree = ET.parse(session)
    proc, node = find_vst3_node(tree.getroot(), route, plugin)
    chunk = node.find("chunk")
    header, parts = split_chunk(base64.b64decode(chunk.text.strip()))
    if "Comp" not in parts:
        fail("the chunk holds no component state")
    doc = read_document(parts["Comp"])

    if command == "get":
        print(f"path={doc['path']} follow={doc['parameters'][FOLLOW_ID]:g}")
        return

    path, follow = argv[5], float(argv[6])
    doc["path"] = path
    doc["parameters"][FOLLOW_ID] = follow
    state = write_document(doc)
    for cid in ("Comp", "Cont"):
        if cid in parts:
            parts[cid] = state
    blob = join_chunk(header, parts)
    if command == "preset":
        # A .vstpreset file has the very layout of Ardour's chunk.
        with open(argv[7], "wb") as out:
            out.write(blob)
        return
    chunk.text = base64.b64encode(blob).decode("ascii")
    # Ardour also keeps the parameter's plain value in two places of its own.
    for port in node.iter("Port"):
        if port.get("id") == str(FOLLOW_ID):
            port.set("value", f"{follow:g}")
    for ctl in proc.iter("Controllable"):
        if ctl.get("name") == "Follow DAW transport":
            ctl.set("value", f"{follow:g}")
    tree.write(session, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main(sys.argv)
