// modelconv: converts glTF 2.0 (".gltf" or ".glb") into the engine's mesh
// files.
//   modelconv [--container] [--kind N] input.gltf output
// Without options the native static mesh layout of the kind the data
// carries is written; --kind picks another kind (1, 2, 3 or 5) when the
// data has its arrays; --container writes the mesh stream container.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "mcGltf.h"
#include "mcMeshWriter.h"

namespace {

int Fail(const std::string& s)
{
    std::fprintf(stderr, "modelconv: %s\n", s.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool bContainer = false;
    int nKind = 0;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--container") == 0) {
            bContainer = true;
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            nKind = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-') {
            return Fail(std::string("unknown option ") + argv[i]);
        } else if (in.empty()) {
            in = argv[i];
        } else if (out.empty()) {
            out = argv[i];
        } else {
            return Fail("one input and one output");
        }
    }
    if (in.empty() || out.empty())
        return Fail("usage: modelconv [--container] [--kind N] input.gltf output");
    modelconv::MeshData mesh;
    std::string sError, bytes;
    if (!modelconv::LoadGltf(in, mesh, sError))
        return Fail(in + ": " + sError);
    const bool bOk = bContainer ? modelconv::WriteMeshStream(mesh, bytes, sError)
                                : modelconv::WriteNativeMesh(mesh, nKind ? nKind : modelconv::KindOf(mesh), bytes, sError);
    if (!bOk)
        return Fail(in + ": " + sError);
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(bytes.data(), std::streamsize(bytes.size())))
            return Fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0)
        return Fail("cannot write " + out);
    return 0;
}
