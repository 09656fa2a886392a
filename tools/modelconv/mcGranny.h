// ".gr2" output of the model converter: glTF 2.0 in, the engine's Granny
// container (ZAD/mesh/reGrannyReader.h) out.
//
// A mesh file holds one model and its skeleton (the skin's joints, parents
// before children; empty for a file without a skin), one mesh per glTF
// triangle primitive and one material per mesh. Meshes of a skinned file are
// in mesh space with the "SKINNUVS" float layout (bone indices refer to the
// mesh's bone bindings, which are the skeleton's bones in order); meshes of a
// file without a skin are placed by their nodes and have the "NUV" layout.
// An animation file holds one animation with one track group named like the
// model and a track per bone, sampled at whole frames.
//
// The model (and track group) is named after the skin, or after the input
// file's stem when the skin has no name, so a mesh and the animations made
// from one glTF file find each other. Axes are turned as for the other
// outputs ((x, y, z) -> (x, -z, y)).
#pragma once

#include <cstdint>
#include <string>

#include "ZAD/mesh/reGrannyFile.h"

namespace modelconv {

// What the runtime can draw.
constexpr size_t kMaxGrannyPalette = 128;      // bones of a skeleton
constexpr size_t kMaxGrannyBindingBones = 85;  // bones of one mesh binding
constexpr size_t kMaxGrannyMeshVertices = 65535;

// The mesh file. False with the reason: more than one skin, a mesh not
// bound to the skin, too many bones or vertices (limits above), a vertex
// without weight, two bones of one name, and the glTF reader's refusals.
bool ConvertGltfToGrannyMesh(const std::string& path, ZAD::GrannyFileInfo& out, std::string& sError);

// The animation file of the glTF animation named anim (the first when anim
// is empty), sampled at nFps frames per second.
bool ConvertGltfToGrannyAnim(const std::string& path, const std::string& anim, int32_t nFps,
                             ZAD::GrannyFileInfo& out, std::string& sError);

} // namespace modelconv
