#!/usr/bin/env python3
"""Writes the sample game's model sources: house.gltf, unit.gltf and
tree.gltf, grass.gltf (a tuft of blades), lantern.gltf, sea.gltf (one flat
square), and cube.gltf of the
renderer tests (glTF 2.0, Y up, metres, one flat-shaded triangle list each, the
buffer embedded as a data URI), and peasant.gltf, the unit skinned to seven
bones with its idle, walk and attack animations. modelconv turns them into
the game's static and skinned mesh and animation files at build time. Run
again after changing a shape:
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


def tuft(blades, half, height, lean):
    """A grass tuft: thin triangular blades standing round the axis, each
    leaning out by lean at its tip."""
    faces = []
    for i in range(blades):
        a = 2 * math.pi * i / blades
        c, s = math.cos(a), math.sin(a)
        # The base across the blade's direction, the tip out along it.
        left = (-s * half, 0.0, -c * half)
        right = (s * half, 0.0, c * half)
        tip = (c * lean, height, -s * lean)
        faces.append([left, right, tip])
    return faces


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def face_normal(face):
    n = cross(sub(face[1], face[0]), sub(face[2], face[0]))
    length = math.sqrt(sum(c * c for c in n)) or 1.0
    return [c / length for c in n]


def planar_uv(index, p):
    """The texture coordinates of most meshes: a 4 m tile projected from
    the side."""
    return [p[0] * 0.25 + p[2] * 0.25, 1.0 - p[1] * 0.25]


def tree_uv(index, p):
    """The tree's: the trunk (its first six faces) on the left half of the
    texture, the crown on the right half."""
    if index < 6:
        return [0.25 + (p[0] + p[2]) * 0.3, 1.0 - p[1] * 0.3]
    return [0.75 + (p[0] + p[2]) * 0.06, 1.0 - p[1] * 0.15]


def sea_uv(index, p):
    """The sea's: a tile every 20 m of the flat quad."""
    return [p[0] * 0.05, p[2] * 0.05]


def write(path, faces, uv_of=planar_uv):
    pos, nrm, uv, idx = [], [], [], []
    for index, face in enumerate(faces):
        n = face_normal(face)
        base = len(pos) // 3
        for p in face:
            pos += p
            nrm += n
            uv += uv_of(index, p)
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


def quat_x(degrees):
    """The rotation about the x axis (the body's side axis) as (x, y, z, w)."""
    a = math.radians(degrees) / 2
    return [math.sin(a), 0.0, 0.0, math.cos(a)]


def write_skinned(path, parts, bones, animations, model=None, shared=False):
    """parts: (faces, bone) pairs; bones: (name, parent, head) with the head
    in model space; animations: name -> {bone: [(seconds, degrees about x)]}.
    model names the skin (the model's name in the ".gr2", which animations
    find their track groups by) when it is not the file's name. shared: the
    upright faces of a part share their corners, each with the mean normal
    of the upright faces meeting there (fewer vertices to shade); tops and
    undersides keep their own corners, so light from above falls on them
    alone, as on the unshared mesh."""
    pos, nrm, uv, joints, weights, idx = [], [], [], [], [], []

    def corner(p, n, bone):
        pos.extend(p)
        nrm.extend(n)
        uv.extend([p[0] * 0.25 + p[2] * 0.25, 1.0 - p[1] * 0.25])
        joints.extend([bone, 0, 0, 0])
        weights.extend([1.0, 0.0, 0.0, 0.0])
        return len(pos) // 3 - 1

    for faces, bone in parts:
        upright = [face for face in faces if shared and abs(face_normal(face)[1]) < 0.5]
        sums = {}
        for face in upright:
            n = face_normal(face)
            for p in face:
                total = sums.setdefault(tuple(p), [0.0, 0.0, 0.0])
                for i in range(3):
                    total[i] += n[i]
        at = {}
        for p, total in sums.items():
            length = math.sqrt(sum(c * c for c in total)) or 1.0
            at[p] = corner(list(p), [c / length for c in total], bone)
        for face in faces:
            if any(face is f for f in upright):
                ring = [at[tuple(p)] for p in face]
            else:
                n = face_normal(face)
                ring = [corner(p, n, bone) for p in face]
            for i in range(1, len(face) - 1):
                idx += [ring[0], ring[i], ring[i + 1]]
    count = len(pos) // 3
    views, accessors = [], []
    blob = bytearray()

    def add(data, component, kind, n, extra=None):
        blob.extend(b'\0' * (-len(blob) % 4))
        views.append({'buffer': 0, 'byteOffset': len(blob), 'byteLength': len(data)})
        blob.extend(data)
        accessor = {'bufferView': len(views) - 1, 'componentType': component, 'count': n, 'type': kind}
        accessor.update(extra or {})
        accessors.append(accessor)
        return len(accessors) - 1

    lo = [min(pos[i::3]) for i in range(3)]
    hi = [max(pos[i::3]) for i in range(3)]
    a_pos = add(struct.pack('<%df' % len(pos), *pos), 5126, 'VEC3', count, {'min': lo, 'max': hi})
    a_nrm = add(struct.pack('<%df' % len(nrm), *nrm), 5126, 'VEC3', count)
    a_uv = add(struct.pack('<%df' % len(uv), *uv), 5126, 'VEC2', count)
    a_joints = add(struct.pack('<%dB' % len(joints), *joints), 5121, 'VEC4', count)
    a_weights = add(struct.pack('<%df' % len(weights), *weights), 5126, 'VEC4', count)
    a_idx = add(struct.pack('<%dH' % len(idx), *idx), 5123, 'SCALAR', len(idx))
    ibm = []
    for _, _, head in bones:
        ibm += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -head[0], -head[1], -head[2], 1]
    a_ibm = add(struct.pack('<%df' % len(ibm), *ibm), 5126, 'MAT4', len(bones))
    nodes = [{'mesh': 0, 'skin': 0, 'name': os.path.splitext(os.path.basename(path))[0]}]
    for b, (name, parent, head) in enumerate(bones):
        origin = bones[parent][2] if parent >= 0 else [0.0, 0.0, 0.0]
        node = {'name': name, 'translation': [head[i] - origin[i] for i in range(3)]}
        children = [1 + c for c, bone in enumerate(bones) if bone[1] == b]
        if children:
            node['children'] = children
        nodes.append(node)
    anims = []
    for name, tracks in animations:
        samplers, channels = [], []
        for bone, keys in tracks.items():
            times = [k[0] for k in keys]
            rotations = sum((quat_x(k[1]) for k in keys), [])
            a_in = add(struct.pack('<%df' % len(times), *times), 5126, 'SCALAR', len(times),
                       {'min': [min(times)], 'max': [max(times)]})
            a_out = add(struct.pack('<%df' % len(rotations), *rotations), 5126, 'VEC4', len(keys))
            samplers.append({'input': a_in, 'output': a_out, 'interpolation': 'LINEAR'})
            channels.append({'sampler': len(samplers) - 1, 'target': {'node': 1 + bone, 'path': 'rotation'}})
        anims.append({'name': name, 'samplers': samplers, 'channels': channels})
    blob.extend(b'\0' * (-len(blob) % 4))
    gltf = {
        'asset': {'version': '2.0', 'generator': 'makeSampleGltf.py'},
        'scene': 0,
        'scenes': [{'nodes': [0, 1]}],
        'nodes': nodes,
        'skins': [dict({'joints': list(range(1, 1 + len(bones))), 'inverseBindMatrices': a_ibm},
                       **({'name': model} if model else {}))],
        'meshes': [{'primitives': [{'attributes': {'POSITION': a_pos, 'NORMAL': a_nrm, 'TEXCOORD_0': a_uv,
                                                   'JOINTS_0': a_joints, 'WEIGHTS_0': a_weights},
                                    'indices': a_idx, 'mode': 4}]}],
        'animations': anims,
        'buffers': [{'byteLength': len(blob),
                     'uri': 'data:application/octet-stream;base64,' + base64.b64encode(bytes(blob)).decode()}],
        'bufferViews': views,
        'accessors': accessors,
    }
    if not anims:
        del gltf['animations']  # glTF allows no empty list
    with open(path, 'w') as f:
        json.dump(gltf, f, indent=1)
        f.write('\n')


def peasant():
    """The unit on a skeleton: pelvis, thighs, spine, upper arms and the
    right hand (the entity's hand spot). Walk: one second, legs and arms
    swinging 25 and 20 degrees, left leg forward at the start (mid-stride).
    Idle: three seconds of a slight arm sway. Attacks: the right arm raised
    and brought down (1.2 s, and the slower fork thrust of 1.4 s)."""
    bones = [('Bip01 Pelvis', -1, [0.0, 0.8, 0.0]),
             ('Bip01 L Thigh', 0, [-0.13, 0.8, 0.0]),
             ('Bip01 R Thigh', 0, [0.13, 0.8, 0.0]),
             ('Bip01 Spine', 0, [0.0, 0.85, 0.0]),
             ('Bip01 L UpperArm', 3, [-0.38, 1.45, 0.0]),
             ('Bip01 R UpperArm', 3, [0.38, 1.45, 0.0]),
             ('Bip01 R Hand', 5, [0.38, 0.85, 0.0])]
    parts = [(box(-0.24, 0, -0.1, -0.02, 0.8, 0.1), 1),
             (box(0.02, 0, -0.1, 0.24, 0.8, 0.1), 2),
             (box(-0.3, 0.8, -0.15, 0.3, 1.5, 0.15), 3),
             (box(-0.14, 1.5, -0.14, 0.14, 1.8, 0.14), 3),
             (box(-0.44, 0.85, -0.07, -0.31, 1.48, 0.07), 4),
             (box(0.31, 0.85, -0.07, 0.44, 1.48, 0.07), 5),
             (box(0.33, 0.72, -0.06, 0.43, 0.85, 0.06), 6)]
    steps = [0.0, 0.25, 0.5, 0.75, 1.0]
    swing = [1, 0, -1, 0, 1]
    walk = {1: [(t, -25 * s) for t, s in zip(steps, swing)],
            2: [(t, 25 * s) for t, s in zip(steps, swing)],
            4: [(t, 20 * s) for t, s in zip(steps, swing)],
            5: [(t, -20 * s) for t, s in zip(steps, swing)]}
    idle = {4: [(0.0, 0), (1.5, 6), (3.0, 0)], 5: [(0.0, 0), (1.5, -6), (3.0, 0)]}
    attack = {5: [(0.0, 0), (0.6, -120), (1.2, 0)]}
    fork = {5: [(0.0, 0), (0.7, -90), (1.4, 0)]}
    return parts, bones, [('idle', idle), ('walk', walk), ('attack', attack), ('attack_fork', fork)]


def peasant_lod(parts):
    """The peasant's level of detail for distant units, on the same
    skeleton and model name so the same animations drive it: the hand (a
    hand's breadth, three or four pixels from 20 m on) is left out, and so
    are the faces the strategy camera never sees: every underside, and the
    thighs' tops inside the body; the upright faces share their corners."""
    # Faces of a box: +z, -z, +x, -x, top, underside.
    legs = [(faces[:4], bone) for faces, bone in parts[0:2]]
    body_head_arms = [(faces[:5], bone) for faces, bone in parts[2:6]]
    return legs + body_head_arms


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
    grass = tuft(5, 0.08, 0.8, 0.25)
    # A lantern: a lamp box of 0.4 m round the origin (where its light
    # shines from) on a post reaching 1.8 m down to the ground.
    lantern = box(-0.06, -1.8, -0.06, 0.06, -0.2, 0.06) + box(-0.2, -0.2, -0.2, 0.2, 0.2, 0.2)
    for name, faces in (('house', house), ('unit', unit), ('cube', cube), ('grass', grass), ('lantern', lantern)):
        write(os.path.join(folder, name + '.gltf'), faces)
    write(os.path.join(folder, 'tree.gltf'), tree, tree_uv)
    # The sea: a flat square of 200 m facing up, scaled by the game to
    # reach the horizon round the island.
    write(os.path.join(folder, 'sea.gltf'), [[(-100, 0, 100), (100, 0, 100), (100, 0, -100), (-100, 0, -100)]], sea_uv)
    parts, bones, animations = peasant()
    write_skinned(os.path.join(folder, 'peasant.gltf'), parts, bones, animations)
    write_skinned(os.path.join(folder, 'peasant_lod1.gltf'), peasant_lod(parts), bones, [],
                  model='peasant', shared=True)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
