#!/usr/bin/env python3
"""Writes the sample game's model sources: house.gltf, unit.gltf and
tree.gltf, and cube.gltf of the renderer tests (glTF 2.0, Y up, metres, one flat-shaded triangle list each, the
buffer embedded as a data URI). modelconv turns them into the game's static
mesh files at build time. Run again after changing a shape:
    python3 tools/modelconv/sample/makeSampleGltf.py tools/modelconv/sample
"""
import base64
import json
import math
import os
import struct
import sys


def box(x0, y0, z0, x1, y1, z1):
    """Six outward faces of an axis-aligned box, corners counter-clockwise
    seen from outside."""
    return [
        [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)],  # +z
        [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)],  # -z
        [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)],  # +x
        [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)],  # -x
        [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)],  # +y
        [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)],  # -y
    ]


def pyramid(cx, cz, half, y0, y1, sides, phase=0.0):
    """A closed pyramid (or cone) with its base at y0 and apex at y1; the
    base corners lie at distance half from the axis, the first at the
    angle phase."""
    ring = [(cx + half * math.cos(phase + 2 * math.pi * i / sides), y0,
             cz - half * math.sin(phase + 2 * math.pi * i / sides)) for i in range(sides)]
    apex = (cx, y1, cz)
    faces = [[ring[i], ring[(i + 1) % sides], apex] for i in range(sides)]
    faces.append(list(reversed(ring)))
    return faces


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def write(path, faces):
    pos, nrm, uv, idx = [], [], [], []
    for face in faces:
        n = cross(sub(face[1], face[0]), sub(face[2], face[0]))
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        n = [c / length for c in n]
        base = len(pos) // 3
        for p in face:
            pos += p
            nrm += n
            uv += [p[0] * 0.25 + p[2] * 0.25, 1.0 - p[1] * 0.25]
        for i in range(1, len(face) - 1):
            idx += [base, base + i, base + i + 1]
    count = len(pos) // 3
    blob = struct.pack('<%df' % len(pos), *pos) + struct.pack('<%df' % len(nrm), *nrm)
    blob += struct.pack('<%df' % len(uv), *uv)
    index_offset = len(blob)
    blob += struct.pack('<%dH' % len(idx), *idx)
    blob += b'\0' * (-len(blob) % 4)
    lo = [min(pos[i::3]) for i in range(3)]
    hi = [max(pos[i::3]) for i in range(3)]
    gltf = {
        'asset': {'version': '2.0', 'generator': 'makeSampleGltf.py'},
        'scene': 0,
        'scenes': [{'nodes': [0]}],
        'nodes': [{'mesh': 0, 'name': os.path.splitext(os.path.basename(path))[0]}],
        'meshes': [{'primitives': [{'attributes': {'POSITION': 0, 'NORMAL': 1, 'TEXCOORD_0': 2},
                                    'indices': 3, 'mode': 4}]}],
        'buffers': [{'byteLength': len(blob),
                     'uri': 'data:application/octet-stream;base64,' + base64.b64encode(blob).decode()}],
        'bufferViews': [
            {'buffer': 0, 'byteOffset': 0, 'byteLength': count * 12},
            {'buffer': 0, 'byteOffset': count * 12, 'byteLength': count * 12},
            {'buffer': 0, 'byteOffset': count * 24, 'byteLength': count * 8},
            {'buffer': 0, 'byteOffset': index_offset, 'byteLength': len(idx) * 2},
        ],
        'accessors': [
            {'bufferView': 0, 'componentType': 5126, 'count': count, 'type': 'VEC3', 'min': lo, 'max': hi},
            {'bufferView': 1, 'componentType': 5126, 'count': count, 'type': 'VEC3'},
            {'bufferView': 2, 'componentType': 5126, 'count': count, 'type': 'VEC2'},
            {'bufferView': 3, 'componentType': 5123, 'count': len(idx), 'type': 'SCALAR'},
        ],
    }
    with open(path, 'w') as f:
        json.dump(gltf, f, indent=1)
        f.write('\n')


def main(folder):
    # A house of 8 x 8 m with 4 m walls under a four-sided roof to 7 m.
    house = box(-4, 0, -4, 4, 4, 4)[:5]  # no floor
    house += pyramid(0, 0, 4 * math.sqrt(2), 4, 7, 4, math.pi / 4)
    # A unit: legs, body and head, 1.8 m tall.
    unit = box(-0.25, 0, -0.15, 0.25, 0.8, 0.15) + box(-0.3, 0.8, -0.2, 0.3, 1.5, 0.2)
    unit += box(-0.15, 1.5, -0.15, 0.15, 1.8, 0.15)
    # A tree: a trunk and a six-sided crown, 9 m tall.
    tree = box(-0.3, 0, -0.3, 0.3, 3, 0.3) + pyramid(0, 0, 2.5, 2.5, 9, 6)
    # The renderer tests' cube: 1 m across, centred on the origin.
    cube = box(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5)
    for name, faces in (('house', house), ('unit', unit), ('tree', tree), ('cube', cube)):
        write(os.path.join(folder, name + '.gltf'), faces)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
