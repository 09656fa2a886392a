// modelconv: converts glTF 2.0 (".gltf" or ".glb") into the engine's mesh
// and animation files.
//   modelconv [--container] [--kind N] input.gltf output.smsh
//   modelconv input.gltf output.skmsh
//   modelconv [--anim NAME] [--fps N] input.gltf output.skanm
//   modelconv [--anim NAME] [--fps N] input.gltf output.gr2
// Without options the native static mesh layout of the kind the data
// carries is written; --kind picks another kind (1, 2, 3 or 5) when the
// data has its arrays; --container writes the mesh stream container. An
// output ending in ".skmsh" gets the file's skinned mesh, one ending in
// ".skanm" its animation NAME (the first without --anim) sampled at N
// frames per second (30 without --fps). An output ending in ".gr2" gets the
// Granny container: the model with its skeleton and meshes, or with --anim
// the animation NAME.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyReader.h"
#include "mcGltf.h"
#include "mcGranny.h"
#include "mcMeshWriter.h"
#include "mcSkin.h"

namespace {

int Fail(const std::string& s)
{
    std::fprintf(stderr, "modelconv: %s\n", s.c_str());
    return 1;
}

// Written beside the output and renamed over it, so a failed run leaves no
// half file.
int Write(const std::string& out, const std::string& bytes)
{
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

bool EndsWith(const std::string& s, const char* szEnd)
{
    const size_t n = std::strlen(szEnd);
    return s.size() >= n && s.compare(s.size() - n, n, szEnd) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool bContainer = false;
    int nKind = 0, nFps = 30;
    std::string in, out, anim;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--container") == 0) {
            bContainer = true;
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            nKind = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--anim") == 0 && i + 1 < argc) {
            anim = argv[++i];
        } else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) {
            nFps = std::atoi(argv[++i]);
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
        return Fail("usage: modelconv [--container] [--kind N] [--anim NAME] [--fps N] input.gltf output");
    std::string sError, bytes;
    bool bOk = false;
    if (EndsWith(out, ".gr2")) {
        ZAD::GrannyFileInfo info;
        bOk = anim.empty() ? modelconv::ConvertGltfToGrannyMesh(in, info, sError)
                           : modelconv::ConvertGltfToGrannyAnim(in, anim, nFps, info, sError);
        if (!bOk)
            return Fail(in + ": " + sError);
        std::vector<uint8_t> data;
        ZAD::WriteGrannyFile(info, data);
        // What is written must read back.
        ZAD::GrannyFileInfo check;
        if (!ZAD::ParseGrannyFile(data.data(), data.size(), check, sError))
            return Fail(in + ": the container does not read back: " + sError);
        return Write(out, std::string(data.begin(), data.end()));
    }
    if (EndsWith(out, ".skmsh") || EndsWith(out, ".skanm")) {
        modelconv::SkinData skin;
        std::vector<modelconv::AnimData> anims;
        if (!modelconv::LoadGltfSkin(in, nFps, skin, anims, sError))
            return Fail(in + ": " + sError);
        if (EndsWith(out, ".skmsh")) {
            bOk = modelconv::WriteSkinMesh(skin, bytes, sError);
        } else {
            auto it = std::find_if(anims.begin(), anims.end(),
                                   [&](const modelconv::AnimData& a) { return anim.empty() || a.m_Name == anim; });
            if (it == anims.end())
                return Fail(in + ": " + (anim.empty() ? "the file has no animation" : "no animation '" + anim + "'"));
            bOk = modelconv::WriteSkinAnim(*it, bytes, sError);
        }
        if (!bOk)
            return Fail(in + ": " + sError);
        return Write(out, bytes);
    }
    modelconv::MeshData mesh;
    if (!modelconv::LoadGltf(in, mesh, sError))
        return Fail(in + ": " + sError);
    bOk = bContainer ? modelconv::WriteMeshStream(mesh, bytes, sError)
                     : modelconv::WriteNativeMesh(mesh, nKind ? nKind : modelconv::KindOf(mesh), bytes, sError);
    if (!bOk)
        return Fail(in + ": " + sError);
    return Write(out, bytes);
}
