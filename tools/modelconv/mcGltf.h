// glTF 2.0 input of the model converter: every triangle primitive of the
// default scene (or of every mesh when the file has no scene) merged into
// one mesh, each placed by its node's transform and turned from glTF's
// Y-up axes to the engine's Z-up ones ((x, y, z) -> (x, -z, y), a rotation,
// so windings keep their sense).
#pragma once

#include <string>

#include "mcMeshWriter.h"

namespace modelconv {

// ".glb" files are read as binary, others as text. False with the reason:
// a file the parser refuses, an accessor that leaves its buffer, a
// component type other than float (or unsigned byte, short, int indices),
// a primitive that is not a triangle list.
bool LoadGltf(const std::string& path, MeshData& out, std::string& sError);

} // namespace modelconv
