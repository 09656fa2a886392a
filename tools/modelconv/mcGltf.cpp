#include "mcGltf.h"

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>

namespace modelconv {

namespace {

using Mat = std::array<double, 16>; // column-major, as glTF stores it

Mat Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat Mul(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
    return r;
}

Mat NodeMatrix(const tinygltf::Node& n)
{
    if (n.matrix.size() == 16) {
        Mat m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    Mat t = Identity(), r = Identity(), s = Identity();
    if (n.translation.size() == 3)
        t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
    if (n.rotation.size() == 4) {
        const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    if (n.scale.size() == 3)
        s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
    return Mul(t, Mul(r, s));
}

// The accessor's elements as floats (nComp each), or its integers for
// index accessors; checked against its buffer.
bool ReadAccessor(const tinygltf::Model& m, int nAccessor, int nComp, bool bIndices, std::vector<double>& out,
                  std::string& sError)
{
    if (nAccessor < 0 || size_t(nAccessor) >= m.accessors.size()) {
        sError = "an accessor index past the accessors";
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[size_t(nAccessor)];
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size()) {
        sError = "an accessor without a buffer view";
        return false;
    }
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) {
        sError = "a buffer view without a buffer";
        return false;
    }
    const std::vector<unsigned char>& data = m.buffers[size_t(v.buffer)].data;
    size_t nCompSize = 0;
    switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: nCompSize = bIndices ? 0 : 4; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: nCompSize = bIndices ? 1 : 0; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: nCompSize = bIndices ? 2 : 0; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: nCompSize = bIndices ? 4 : 0; break;
    default: break;
    }
    if (nCompSize == 0 || tinygltf::GetNumComponentsInType(uint32_t(a.type)) != nComp) {
        sError = "an accessor of a type the converter does not read";
        return false;
    }
    const size_t nElement = nCompSize * size_t(nComp);
    const size_t nStride = v.byteStride ? v.byteStride : nElement;
    const size_t nStart = v.byteOffset + a.byteOffset;
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset ||
        (a.count > 0 && (a.byteOffset > v.byteLength || (a.count - 1) > (v.byteLength - a.byteOffset) / nStride ||
                         (a.count - 1) * nStride + nElement > v.byteLength - a.byteOffset))) {
        sError = "an accessor leaves its buffer";
        return false;
    }
    out.resize(a.count * size_t(nComp));
    for (size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = data.data() + nStart + i * nStride;
        for (int c = 0; c < nComp; ++c, p += nCompSize) {
            uint32_t u = 0;
            std::memcpy(&u, p, nCompSize);
            float f;
            std::memcpy(&f, &u, 4);
            out[i * size_t(nComp) + size_t(c)] = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ? double(f) : double(u);
        }
    }
    return true;
}

struct Merger {
    const tinygltf::Model& m;
    MeshData& out;
    std::string& sError;
    bool bTangents = false, bSecond = false;

    bool Primitive(const tinygltf::Primitive& p, const Mat& world)
    {
        if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) {
            sError = "a primitive that is not a triangle list";
            return false;
        }
        auto attr = [&](const char* sz) {
            auto it = p.attributes.find(sz);
            return it == p.attributes.end() ? -1 : it->second;
        };
        std::vector<double> pos, nrm, uv0, uv1, tan, idx;
        if (!ReadAccessor(m, attr("POSITION"), 3, false, pos, sError))
            return false;
        const size_t n = pos.size() / 3, nBase = out.VertexCount();
        if ((attr("NORMAL") >= 0 && !ReadAccessor(m, attr("NORMAL"), 3, false, nrm, sError)) ||
            (attr("TEXCOORD_0") >= 0 && !ReadAccessor(m, attr("TEXCOORD_0"), 2, false, uv0, sError)) ||
            (attr("TEXCOORD_1") >= 0 && !ReadAccessor(m, attr("TEXCOORD_1"), 2, false, uv1, sError)) ||
            (attr("TANGENT") >= 0 && !ReadAccessor(m, attr("TANGENT"), 4, false, tan, sError)))
            return false;
        if ((!nrm.empty() && nrm.size() != n * 3) || (!uv0.empty() && uv0.size() != n * 2) ||
            (!uv1.empty() && uv1.size() != n * 2) || (!tan.empty() && tan.size() != n * 4)) {
            sError = "a primitive whose attributes differ in count";
            return false;
        }
        if (p.indices >= 0) {
            if (!ReadAccessor(m, p.indices, 1, true, idx, sError))
                return false;
        } else {
            for (size_t i = 0; i < n; ++i)
                idx.push_back(double(i));
        }
        for (double i : idx) {
            if (i >= double(n)) {
                sError = "an index past its primitive's vertices";
                return false;
            }
            out.m_Indices.push_back(uint32_t(nBase + size_t(i)));
        }
        if (nBase == 0) {
            bTangents = !tan.empty();
            bSecond = !uv1.empty();
        }
        auto direction = [&](const double* d, std::vector<float>& to, bool bNormalise) {
            double v[3];
            for (int r = 0; r < 3; ++r)
                v[r] = world[r] * d[0] + world[4 + r] * d[1] + world[8 + r] * d[2];
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (bNormalise && len > 0)
                v[0] /= len, v[1] /= len, v[2] /= len;
            to.push_back(float(v[0]));
            to.push_back(float(-v[2]));
            to.push_back(float(v[1]));
        };
        for (size_t i = 0; i < n; ++i) {
            double v[3];
            for (int r = 0; r < 3; ++r)
                v[r] = world[r] * pos[3 * i] + world[4 + r] * pos[3 * i + 1] + world[8 + r] * pos[3 * i + 2] +
                       world[12 + r];
            out.m_Positions.insert(out.m_Positions.end(), {float(v[0]), float(-v[2]), float(v[1])});
            if (nrm.empty())
                out.m_Normals.insert(out.m_Normals.end(), {0.0f, 0.0f, 1.0f});
            else
                direction(&nrm[3 * i], out.m_Normals, true);
            out.m_TexCoords0.push_back(uv0.empty() ? 0.0f : float(uv0[2 * i]));
            out.m_TexCoords0.push_back(uv0.empty() ? 0.0f : float(uv0[2 * i + 1]));
            if (bSecond) {
                out.m_TexCoords1.push_back(uv1.empty() ? 0.0f : float(uv1[2 * i]));
                out.m_TexCoords1.push_back(uv1.empty() ? 0.0f : float(uv1[2 * i + 1]));
            }
            if (bTangents) {
                if (tan.empty()) {
                    out.m_Tangents.insert(out.m_Tangents.end(), {1.0f, 0.0f, 0.0f, 1.0f});
                } else {
                    direction(&tan[4 * i], out.m_Tangents, true);
                    out.m_Tangents.push_back(tan[4 * i + 3] < 0 ? -1.0f : 1.0f);
                }
            }
        }
        return true;
    }

    bool Node(int nNode, const Mat& parent, int nDepth)
    {
        if (nNode < 0 || size_t(nNode) >= m.nodes.size() || nDepth > 64) {
            sError = "a node index past the nodes (or a node cycle)";
            return false;
        }
        const tinygltf::Node& node = m.nodes[size_t(nNode)];
        const Mat world = Mul(parent, NodeMatrix(node));
        if (node.mesh >= 0) {
            if (size_t(node.mesh) >= m.meshes.size()) {
                sError = "a mesh index past the meshes";
                return false;
            }
            for (const tinygltf::Primitive& p : m.meshes[size_t(node.mesh)].primitives)
                if (!Primitive(p, world))
                    return false;
        }
        for (int c : node.children)
            if (!Node(c, world, nDepth + 1))
                return false;
        return true;
    }
};

// Buffers named by a relative URI are read from the input's folder and
// below: a path that climbs out ("..") is refused.
bool InsideFolder(const std::string& path) { return path.find("..") == std::string::npos; }

// A path outside is passed on as present so that ReadInside refuses it by
// name instead of the loader saying "not found".
bool ExistsInside(const std::string& path, void* p) { return !InsideFolder(path) || tinygltf::FileExists(path, p); }

bool ReadInside(std::vector<unsigned char>* pOut, std::string* pError, const std::string& path, void* p)
{
    if (!InsideFolder(path)) {
        if (pError)
            *pError += "refused buffer path outside the input's folder: " + path;
        return false;
    }
    return tinygltf::ReadWholeFile(pOut, pError, path, p);
}

bool WriteNothing(std::string* pError, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (pError)
        *pError += "the converter writes no glTF files";
    return false;
}

// Images are not part of a mesh file: they are skipped, not decoded.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true;
}

} // namespace

bool LoadGltf(const std::string& path, MeshData& out, std::string& sError)
{
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string sWarning;
    loader.SetFsCallbacks({&ExistsInside, &tinygltf::ExpandFilePath, &ReadInside, &WriteNothing, nullptr});
    loader.SetImageLoader(&SkipImage, nullptr);
    const bool bBinary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    const bool bOk = bBinary ? loader.LoadBinaryFromFile(&model, &sError, &sWarning, path)
                             : loader.LoadASCIIFromFile(&model, &sError, &sWarning, path);
    if (!bOk) {
        if (sError.empty())
            sError = "the file could not be read as glTF";
        return false;
    }
    out = MeshData();
    Merger merger{model, out, sError};
    if (!model.scenes.empty()) {
        const size_t nScene = model.defaultScene >= 0 ? size_t(model.defaultScene) : 0;
        if (nScene >= model.scenes.size()) {
            sError = "the default scene is past the scenes";
            return false;
        }
        for (int n : model.scenes[nScene].nodes)
            if (!merger.Node(n, Identity(), 0))
                return false;
    } else {
        for (const tinygltf::Mesh& mesh : model.meshes)
            for (const tinygltf::Primitive& p : mesh.primitives)
                if (!merger.Primitive(p, Identity()))
                    return false;
    }
    if (out.VertexCount() == 0) {
        sError = "the file holds no triangles";
        return false;
    }
    if (merger.bTangents)
        CompleteFrame(out);
    return true;
}

} // namespace modelconv
