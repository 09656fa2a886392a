/*
 * Turns glTF files into engine data in four ways: one merged static mesh, a skinned mesh with
 * sampled animations, a Granny mesh container and a Granny container with one animation. The four
 * entry points load through LoadModel, read binary data through ReadAccessor and gather triangles,
 * where they need them, through Merger::Primitive, which also turns the axes. The animation paths
 * read their channels once, then sample them frame by frame and rebuild the node hierarchy for
 * each frame. Failures return false with a message in sError, and the output may then be partly
 * filled, so callers should use it only after true.
 */
#include "mcGltf.h"

#include "mcGltfAccessor.h"
#include "mcGranny.h"
#include "mcSkin.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace modelconv {

namespace {

using Mat = std::array<double, 16>; // column-major, as glTF stores it

Mat Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Gives a x b, so on a column vector b acts first and a second. Element (row, c) sits at index 4 *
// c + row, which puts the translation in elements 12 to 14.
Mat Mul(const Mat& a, const Mat& b)
{
    // The braces zero the matrix, which the += in the loops relies on.
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
    return r;
}

// T x R x S of a translation, a unit quaternion (x, y, z, w) and a scale.
Mat Trs(const double t[3], const double q[4], const double sc[3])
{
    // The product scales first, then rotates, then moves. With scale 2, a quarter turn about z and
    // a move of (5, 0, 0), the point (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
    Mat tm = Identity(), r = Identity(), s = Identity();
    tm[12] = t[0], tm[13] = t[1], tm[14] = t[2];
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Each source row here is one column of the rotation. A quarter turn about z has z = w =
    // 0.7071, so the first column comes out as (0, 1, 0): the x axis lands on y. The quaternion is
    // not normalised here, so a longer or shorter one would add scale.
    r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
         0,                       0,                       0,                       1};
    s[0] = sc[0], s[5] = sc[1], s[10] = sc[2];
    return Mul(tm, Mul(r, s));
}

// A node's own translation, rotation and scale (the identity parts where
// it gives none).
void NodeTrs(const tinygltf::Node& n, double t[3], double q[4], double sc[3])
{
    // A part counts as given when its vector has exactly the expected length; the defaults are no
    // move, scale 1 and the quaternion (0, 0, 0, 1), which is no turn.
    for (int i = 0; i < 3; ++i) {
        t[i] = n.translation.size() == 3 ? n.translation[size_t(i)] : 0.0;
        sc[i] = n.scale.size() == 3 ? n.scale[size_t(i)] : 1.0;
    }
    for (int i = 0; i < 4; ++i)
        q[i] = n.rotation.size() == 4 ? n.rotation[size_t(i)] : (i == 3 ? 1.0 : 0.0);
}

Mat NodeMatrix(const tinygltf::Node& n)
{
    // A full matrix takes precedence over the separate parts. It is copied unchanged because both
    // sides store columns first.
    if (n.matrix.size() == 16) {
        Mat m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    double t[3], q[4], sc[3];
    NodeTrs(n, t, q, sc);
    return Trs(t, q, sc);
}

// The accessor's elements as floats (nComp each), or its integers for
// index accessors; checked against its buffer.
bool ReadAccessor(const tinygltf::Model& m, int nAccessor, int nComp, bool bIndices, std::vector<double>& out,
                  std::string& sError)
{
    // Callers may pass -1 for a missing attribute; it ends here as an error, so optional
    // attributes have to be tested before the call.
    if (nAccessor < 0 || size_t(nAccessor) >= m.accessors.size()) {
        sError = "an accessor index past the accessors";
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[size_t(nAccessor)];
    size_t nCompSize = 0;
    switch (a.componentType) {
    // A size of 0 marks a pairing that is refused. Attributes must be floats and index data must
    // be unsigned integers, so normalised byte or short weights and texture coordinates fail in
    // the test below.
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
    size_t nStride = 0;
    const char* szError = nullptr;
    // The helper returns the first element and sets nStride, the byte distance from one element to
    // the next. The stride can exceed the element size when attributes are interleaved, so the
    // loop below steps by it and not by nCompSize.
    const unsigned char* pFirst = FindAccessorElements(m, a, nCompSize * size_t(nComp), nStride, szError);
    if (!pFirst) {
        sError = szError;
        return false;
    }
    // Values are stored tightly, nComp per element. With nComp 3, component 1 of element 4 is
    // out[13].
    out.resize(a.count * size_t(nComp));
    for (size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = pFirst + i * nStride;
        for (int c = 0; c < nComp; ++c, p += nCompSize) {
            // Starting from zero clears the high bytes when just one or two are copied in, which
            // gives the right integer on a little-endian machine. For float accessors the same
            // four bytes are then reinterpreted as f. A double holds any 32-bit index exactly, so
            // one output type serves both uses.
            uint32_t u = 0;
            std::memcpy(&u, p, nCompSize);
            float f;
            std::memcpy(&f, &u, 4);
            out[i * size_t(nComp) + size_t(c)] = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ? double(f) : double(u);
        }
    }
    return true;
}

// Walks the node tree from nNode depth first with each node's world
// matrix, calling visit(node, world) for every node that places a mesh;
// false with sError on a node or mesh index out of range, a cycle (depth
// beyond 64) or a visit that fails (it sets sError).
template <class F>
bool WalkMeshNodes(const tinygltf::Model& m, int nNode, const Mat& parent, int nDepth, std::string& sError, F&& visit)
{
    // The root call passes depth 0, so 65 levels are accepted. The limit is what ends the
    // recursion in a cyclic file, since visited nodes are not remembered.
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
        // The mesh index has been checked by now, so visitors may index m.meshes with it directly.
        // A node is visited before its children, and a failed visit stops the whole walk.
        if (!visit(node, world))
            return false;
    }
    for (int c : node.children)
        if (!WalkMeshNodes(m, c, world, nDepth + 1, sError, visit))
            return false;
    return true;
}

// Appends primitives to one MeshData, turning them into the engine's axes and rebasing their
// indices. It holds references, so the model, the output and the error string must outlive it. The
// two flags record which optional streams the output carries; they are set by the first primitive
// and must stay fixed afterwards, because the vertex arrays run in parallel.
struct Merger {
    const tinygltf::Model& m;
    MeshData& out;
    std::string& sError;
    bool bTangents = false, bSecond = false;

    bool Primitive(const tinygltf::Primitive& p, const Mat& world)
    {
        // An unset mode (-1) counts as triangles, which is the glTF default. Strips and fans are
        // refused and not unrolled.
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
        // nBase is taken before anything is appended: it is the offset for this primitive's
        // indices and also tells whether this is the first primitive.
        const size_t n = pos.size() / 3, nBase = out.VertexCount();
        if ((attr("NORMAL") >= 0 && !ReadAccessor(m, attr("NORMAL"), 3, false, nrm, sError)) ||
            (attr("TEXCOORD_0") >= 0 && !ReadAccessor(m, attr("TEXCOORD_0"), 2, false, uv0, sError)) ||
            (attr("TEXCOORD_1") >= 0 && !ReadAccessor(m, attr("TEXCOORD_1"), 2, false, uv1, sError)) ||
            (attr("TANGENT") >= 0 && !ReadAccessor(m, attr("TANGENT"), 4, false, tan, sError)))
            return false;
        // An empty vector means the attribute is absent and passes. One that is present must cover
        // all n vertices, because the loop below indexes it by vertex without further checks.
        if ((!nrm.empty() && nrm.size() != n * 3) || (!uv0.empty() && uv0.size() != n * 2) ||
            (!uv1.empty() && uv1.size() != n * 2) || (!tan.empty() && tan.size() != n * 4)) {
            sError = "a primitive whose attributes differ in count";
            return false;
        }
        if (p.indices >= 0) {
            if (!ReadAccessor(m, p.indices, 1, true, idx, sError))
                return false;
        } else {
            // Without an index list the vertices form triangles in stored order, so the indices 0
            // to n - 1 are made up and take the same path as read ones.
            for (size_t i = 0; i < n; ++i)
                idx.push_back(double(i));
        }
        for (double i : idx) {
            if (i >= double(n)) {
                sError = "an index past its primitive's vertices";
                return false;
            }
            // Indices count from zero within a primitive, so they are shifted past the vertices
            // already merged: with 100 vertices in the output, index 2 becomes 102.
            out.m_Indices.push_back(uint32_t(nBase + size_t(i)));
        }
        // The first primitive decides whether the output has tangents and a second UV set. Later
        // primitives that lack them are padded with defaults, and extra ones they bring are
        // dropped, so each stream keeps one entry per output vertex.
        if (nBase == 0) {
            bTangents = !tan.empty();
            bSecond = !uv1.empty();
        }
        // Turns a direction by the upper 3x3 part of the world matrix, leaving out the
        // translation, and appends it in engine axes. A zero vector stays zero, because the length
        // test avoids dividing by 0.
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
            // The world transform is applied in glTF axes first, and the change of axes comes
            // last: a world position of (1, 2, 3) is stored as (1, -3, 2).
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
                    // The fourth tangent component is a handedness sign, not a length, so it is
                    // reduced to exactly -1 or 1; zero counts as 1.
                    out.m_Tangents.push_back(tan[4 * i + 3] < 0 ? -1.0f : 1.0f);
                }
            }
        }
        return true;
    }

    bool Node(int nNode, const Mat& parent, int nDepth)
    {
        // The captured sError is the string the walk was given, so a message set in Primitive
        // reaches the caller unchanged.
        return WalkMeshNodes(m, nNode, parent, nDepth, sError, [&](const tinygltf::Node& node, const Mat& world) {
            for (const tinygltf::Primitive& p : m.meshes[size_t(node.mesh)].primitives)
                if (!Primitive(p, world))
                    return false;
            return true;
        });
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
    // Returning true counts the image as handled. False would make the loader fail the whole file
    // over a texture that no converter here uses.
    return true;
}

} // namespace

namespace {

// Both callbacks must be set before the load call, since the loader reads external buffers and
// images while parsing. Warnings are collected but not passed on; they do not fail the load.
bool LoadModel(const std::string& path, tinygltf::Model& model, std::string& sError)
{
    tinygltf::TinyGLTF loader;
    std::string sWarning;
    loader.SetFsCallbacks({&ExistsInside, &tinygltf::ExpandFilePath, &ReadInside, &WriteNothing, nullptr});
    loader.SetImageLoader(&SkipImage, nullptr);
    // The last four characters choose between the binary and the JSON parser, and the comparison
    // is case sensitive. The length test keeps the subtraction from wrapping on very short paths.
    const bool bBinary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    const bool bOk = bBinary ? loader.LoadBinaryFromFile(&model, &sError, &sWarning, path)
                             : loader.LoadASCIIFromFile(&model, &sError, &sWarning, path);
    if (!bOk && sError.empty())
        sError = "the file could not be read as glTF";
    return bOk;
}

} // namespace

bool LoadGltf(const std::string& path, MeshData& out, std::string& sError)
{
    tinygltf::Model model;
    if (!LoadModel(path, model, sError))
        return false;
    // The output is emptied before the merger is built on it, because the merger takes zero
    // vertices as the sign that it is at the first primitive.
    out = MeshData();
    Merger merger{model, out, sError};
    if (!model.scenes.empty()) {
        // A negative default scene means none was named, and the first scene is used. Nodes
        // outside the chosen scene are not converted.
        const size_t nScene = model.defaultScene >= 0 ? size_t(model.defaultScene) : 0;
        if (nScene >= model.scenes.size()) {
            sError = "the default scene is past the scenes";
            return false;
        }
        for (int n : model.scenes[nScene].nodes)
            if (!merger.Node(n, Identity(), 0))
                return false;
    } else {
        // A file without scenes places nothing, so its meshes are taken once each with no
        // transform.
        for (const tinygltf::Mesh& mesh : model.meshes)
            for (const tinygltf::Primitive& p : mesh.primitives)
                if (!merger.Primitive(p, Identity()))
                    return false;
    }
    if (out.VertexCount() == 0) {
        sError = "the file holds no triangles";
        return false;
    }
    // This runs once after the last primitive, when the tangent stream covers the whole merged
    // mesh. Without tangents in the output the step is skipped.
    if (merger.bTangents)
        CompleteFrame(out);
    return true;
}


// Skins and animations ----------------------------------------------------------------------

namespace {

// glTF's axes to the engine's: (x, y, z) -> (x, -z, y), as a column-major
// matrix, and its inverse (the transpose).
const Mat kToEngine = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
// Wrapping a transform between the two matrices gives the same motion in engine axes: a vector is
// taken back to glTF axes, transformed, then turned again. For example (1, -3, 2) goes back to (1,
// 2, 3). Positions converted by Merger and matrices converted this way can therefore be multiplied
// together.
const Mat kFromEngine = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// A glTF transform seen in the engine's axes.
Mat InEngineAxes(const Mat& m) { return Mul(kToEngine, Mul(m, kFromEngine)); }

// The value of a sampler at time t: clamped to its first and last keys,
// linear (spherical for rotations) or stepped between them.
struct Sampler {
    std::vector<double> m_Times;
    std::vector<double> m_Values; // nComp per key
    int m_nComp = 0;
    bool m_bStep = false;

    // Writes m_nComp values to out. It needs at least one key and m_nComp values per key, which
    // ReadChannels has checked, because it does not test for an empty sampler.
    void At(double t, double* out) const
    {
        const size_t n = m_Times.size();
        size_t k = 0;
        // Finds the last key at or before t. With times 0, 1, 1, 2 and t = 1.5, k ends at 2, past
        // both keys at 1. Equal times are thus stepped over, and the divisor below is always above
        // zero.
        while (k + 1 < n && m_Times[k + 1] <= t)
            ++k;
        const double* a = &m_Values[k * size_t(m_nComp)];
        // One copy covers four cases: t past the last key, t before the first (k is still 0), t
        // exactly on a key, and stepped sampling.
        if (k + 1 >= n || m_bStep || t <= m_Times[k]) {
            std::copy(a, a + m_nComp, out);
            return;
        }
        const double* b = &m_Values[(k + 1) * size_t(m_nComp)];
        const double f = (t - m_Times[k]) / (m_Times[k + 1] - m_Times[k]);
        // Four components mean a rotation. Translation and scale have three and are blended
        // straight.
        if (m_nComp != 4) {
            for (int i = 0; i < m_nComp; ++i)
                out[i] = a[i] + (b[i] - a[i]) * f;
            return;
        }
        // A quaternion and its negative are the same rotation. A negative dot product means the
        // two keys lie on opposite sides, so b's weight changes sign and the blend takes the
        // shorter arc.
        double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        const double sign = d < 0 ? -1.0 : 1.0;
        d *= sign;
        double wa = 1 - f, wb = f * sign;
        // Nearly equal rotations keep the linear weights, because sin(th) would be close to zero
        // as a divisor. The normalisation below brings that result back to unit length.
        if (d < 0.9995) {
            const double th = std::acos(d), sn = std::sin(th);
            wa = std::sin((1 - f) * th) / sn;
            wb = std::sin(f * th) / sn * sign;
        }
        double len = 0;
        for (int i = 0; i < 4; ++i) {
            out[i] = a[i] * wa + b[i] * wb;
            len += out[i] * out[i];
        }
        len = std::sqrt(len);
        for (int i = 0; i < 4 && len > 0; ++i)
            out[i] /= len;
    }
};

struct Channel {
    int m_nNode = -1;
    int m_nPath = 0; // 0 translation, 1 rotation, 2 scale
    Sampler m_Sampler;
};

// Turns an animation's channels into samplers that At can read without checks, and sets fEnd to
// the latest key time among them. Time is counted from 0, not from the first key, so a clip whose
// first key is at 0.5 s holds that key's value for the first half second.
bool ReadChannels(const tinygltf::Model& m, const tinygltf::Animation& a, std::vector<Channel>& out, double& fEnd,
                  std::string& sError)
{
    fEnd = 0;
    for (const tinygltf::AnimationChannel& c : a.channels) {
        const int nPath = c.target_path == "translation" ? 0
                        : c.target_path == "rotation"    ? 1
                        : c.target_path == "scale"       ? 2
                                                         : -1;
        if (nPath < 0)
            continue; // morph weights have no place in a skeletal animation
        if (c.target_node < 0 || size_t(c.target_node) >= m.nodes.size() || c.sampler < 0 ||
            size_t(c.sampler) >= a.samplers.size()) {
            sError = "an animation channel past the nodes or samplers";
            return false;
        }
        const tinygltf::AnimationSampler& s = a.samplers[size_t(c.sampler)];
        // Cubic-spline output stores three entries per key (in-tangent, value, out-tangent), which
        // does not fit the one value per key that Sampler expects.
        if (s.interpolation == "CUBICSPLINE") {
            sError = "animation '" + a.name + "' uses cubic-spline keys; export it with linear keys";
            return false;
        }
        Channel ch;
        ch.m_nNode = c.target_node;
        ch.m_nPath = nPath;
        // The component count also selects the blend in At: 4 for rotations, 3 for translation and
        // scale. Any interpolation other than STEP is sampled linearly from here on.
        ch.m_Sampler.m_nComp = nPath == 1 ? 4 : 3;
        ch.m_Sampler.m_bStep = s.interpolation == "STEP";
        if (!ReadAccessor(m, s.input, 1, false, ch.m_Sampler.m_Times, sError) ||
            !ReadAccessor(m, s.output, ch.m_Sampler.m_nComp, false, ch.m_Sampler.m_Values, sError))
            return false;
        if (ch.m_Sampler.m_Times.empty() ||
            ch.m_Sampler.m_Values.size() != ch.m_Sampler.m_Times.size() * size_t(ch.m_Sampler.m_nComp)) {
            sError = "an animation sampler whose keys and times differ in count";
            return false;
        }
        for (size_t i = 0; i < ch.m_Sampler.m_Times.size(); ++i) {
            const double t = ch.m_Sampler.m_Times[i];
            // Equal neighbouring times are accepted, as At steps over them. Falling or non-finite
            // times are refused, because the key search relies on sorted values.
            if (!std::isfinite(t) || (i > 0 && t < ch.m_Sampler.m_Times[i - 1])) {
                sError = "an animation sampler whose times do not rise";
                return false;
            }
            // The maximum runs over the channels kept. A shorter channel simply holds its last key
            // until fEnd.
            fEnd = std::max(fEnd, t);
        }
        out.push_back(std::move(ch));
    }
    return true;
}

} // namespace

// Fills the bones first, then the mesh with its joints and weights, then the animations. The order
// matters: vertices are checked against the joint count, and each animation's bounding sphere
// needs the finished mesh and the inverse bind matrices. Bones keep the skin's joint order, so
// JOINTS_0 values index them directly. A file without animations succeeds with an empty list.
bool LoadGltfSkin(const std::string& path, int32_t nFps, SkinData& out, std::vector<AnimData>& anims,
                  std::string& sError)
{
    tinygltf::Model m;
    if (!LoadModel(path, m, sError))
        return false;
    out = SkinData();
    anims.clear();
    if (m.skins.size() != 1) {
        sError = m.skins.empty() ? "the file has no skin"
                                 : "the file has " + std::to_string(m.skins.size()) + " skins; one skin per file is converted";
        return false;
    }
    const tinygltf::Skin& skin = m.skins[0];
    const size_t nJoints = skin.joints.size();
    if (nJoints == 0 || nJoints > kMaxSkinBones) {
        sError = "the skin has " + std::to_string(nJoints) + " joints; the engine draws 1 to 70 bones per mesh";
        return false;
    }
    const size_t nNodes = m.nodes.size();
    // Two maps by node index: the parent node, and the joint number in the skin. In both, -1 means
    // none.
    std::vector<int> parent(nNodes, -1), jointOf(nNodes, -1);
    for (size_t i = 0; i < nNodes; ++i)
        for (int c : m.nodes[i].children) {
            // A node may have just one parent and may not be its own child. A longer ring, such as
            // A under B under A, still passes because each node has one parent; that is why the
            // later climbs carry their own limits.
            if (c < 0 || size_t(c) >= nNodes || parent[size_t(c)] >= 0 || size_t(c) == i) {
                sError = "a node index past the nodes (or a node with two parents)";
                return false;
            }
            parent[size_t(c)] = int(i);
        }
    for (size_t j = 0; j < nJoints; ++j) {
        const int n = skin.joints[j];
        if (n < 0 || size_t(n) >= nNodes || jointOf[size_t(n)] >= 0) {
            sError = "a skin joint past the nodes (or named twice)";
            return false;
        }
        jointOf[size_t(n)] = int(j);
    }
    std::vector<double> ibm;
    if (skin.inverseBindMatrices >= 0) {
        if (!ReadAccessor(m, skin.inverseBindMatrices, 16, false, ibm, sError))
            return false;
        if (ibm.size() != nJoints * 16) {
            sError = "the skin's inverse bind matrices differ from its joints in count";
            return false;
        }
    }
    // A skin without inverse bind matrices gets identities, which is the glTF default.
    std::vector<Mat> inverseBind(nJoints, Identity());
    out.m_Bones.resize(nJoints);
    for (size_t j = 0; j < nJoints; ++j) {
        const tinygltf::Node& node = m.nodes[size_t(skin.joints[j])];
        SkinBoneData& b = out.m_Bones[j];
        b.m_Name = node.name.empty() ? "joint" + std::to_string(j) : node.name;
        int p = parent[size_t(skin.joints[j])];
        // Climbs past nodes that are not joints, so a joint below a plain helper node is still
        // tied to its nearest joint ancestor. The step limit ends the climb if the nodes form a
        // ring. No joint above gives parent -1.
        for (size_t nDepth = 0; p >= 0 && jointOf[size_t(p)] < 0 && nDepth <= nNodes; ++nDepth)
            p = parent[size_t(p)];
        b.m_nParent = p >= 0 ? jointOf[size_t(p)] : -1;
        if (!ibm.empty())
            std::copy(ibm.begin() + std::ptrdiff_t(j * 16), ibm.begin() + std::ptrdiff_t(j * 16 + 16),
                      inverseBind[j].begin());
        // The mesh positions are stored in engine axes, so the matrix that takes them into bone
        // space has to be changed to those axes too.
        inverseBind[j] = InEngineAxes(inverseBind[j]);
        // A column-major column-vector matrix is the row-major row-vector one.
        for (int k = 0; k < 16; ++k)
            b.m_Matrix[k] = float(inverseBind[j][size_t(k)]);
    }

    // The skinned triangles, in mesh space (a skinned node's own transform
    // does not move its mesh).
    Merger merger{m, out.m_Mesh, sError};
    // The nodes are walked with an explicit stack and no matrices, since no node transform applies
    // to a skinned mesh here. The last entry is popped first, which sets the order in which
    // primitives are merged.
    std::vector<int> stack;
    if (!m.scenes.empty()) {
        const size_t nScene = m.defaultScene >= 0 ? size_t(m.defaultScene) : 0;
        if (nScene >= m.scenes.size()) {
            sError = "the default scene is past the scenes";
            return false;
        }
        stack = m.scenes[nScene].nodes;
    } else {
        // Without scenes, the walk starts from the nodes that have no parent.
        for (size_t i = 0; i < nNodes; ++i)
            if (parent[i] < 0)
                stack.push_back(int(i));
    }
    // A tree pops a node at most once, so more pops than nodes means that some node was reached
    // again.
    for (size_t nVisited = 0; !stack.empty(); ++nVisited) {
        const int n = stack.back();
        stack.pop_back();
        if (n < 0 || size_t(n) >= nNodes || nVisited > nNodes) {
            sError = "a node index past the nodes (or a node cycle)";
            return false;
        }
        const tinygltf::Node& node = m.nodes[size_t(n)];
        stack.insert(stack.end(), node.children.begin(), node.children.end());
        if (node.mesh < 0)
            continue;
        if (size_t(node.mesh) >= m.meshes.size()) {
            sError = "a mesh index past the meshes";
            return false;
        }
        // Exactly one skin was accepted above, so 0 is the sole valid binding; -1 means the node
        // has no skin.
        if (node.skin != 0) {
            sError = "mesh '" + m.meshes[size_t(node.mesh)].name + "' is not bound to the skin";
            return false;
        }
        for (const tinygltf::Primitive& p : m.meshes[size_t(node.mesh)].primitives) {
            const auto joints = p.attributes.find("JOINTS_0"), weights = p.attributes.find("WEIGHTS_0");
            if (joints == p.attributes.end() || weights == p.attributes.end()) {
                sError = "a skinned primitive without JOINTS_0 and WEIGHTS_0";
                return false;
            }
            if (p.attributes.count("JOINTS_1")) {
                sError = "a primitive with more than four joints per vertex; the engine blends four";
                return false;
            }
            const size_t nBase = out.m_Mesh.VertexCount();
            if (!merger.Primitive(p, Identity()))
                return false;
            // The vertices this primitive added. Joints and weights must match that number, so
            // that entry 4 * v + k of both arrays belongs to vertex v of the merged mesh.
            const size_t nAdded = out.m_Mesh.VertexCount() - nBase;
            std::vector<double> j, w;
            if (!ReadAccessor(m, joints->second, 4, true, j, sError) ||
                !ReadAccessor(m, weights->second, 4, false, w, sError))
                return false;
            if (j.size() != nAdded * 4 || w.size() != nAdded * 4) {
                sError = "a primitive whose attributes differ in count";
                return false;
            }
            for (size_t i = 0; i < nAdded * 4; ++i) {
                // A joint number is checked only where its weight is positive. Unused slots may
                // hold any number in the file and are stored as joint 0 with weight 0, so they
                // still index the palette validly later.
                if (w[i] > 0 && j[i] >= double(nJoints)) {
                    sError = "a vertex bound to joint " + std::to_string(size_t(j[i])) + " of " +
                             std::to_string(nJoints);
                    return false;
                }
                out.m_Joints.push_back(w[i] > 0 ? uint8_t(j[i]) : uint8_t(0));
                out.m_Weights.push_back(w[i] > 0 ? float(w[i]) : 0.0f);
            }
        }
    }
    if (out.m_Mesh.VertexCount() == 0) {
        sError = "the file holds no skinned triangles";
        return false;
    }
    out.m_Mesh.m_Tangents.clear();
    out.m_Mesh.m_Binormals.clear();
    out.m_Mesh.m_TexCoords1.clear();

    // Every animation, sampled at whole frames.
    if (nFps < 1 || nFps > 1000) {
        sError = "frames per second must lie in 1 to 1000";
        return false;
    }
    for (size_t a = 0; a < m.animations.size(); ++a) {
        std::vector<Channel> channels;
        double fEnd = 0;
        if (!ReadChannels(m, m.animations[a], channels, fEnd, sError))
            return false;
        AnimData anim;
        anim.m_Name = m.animations[a].name.empty() ? "anim" + std::to_string(a) : m.animations[a].name;
        // Length is kept in whole milliseconds. A clip whose last key is at 0.0004 s rounds to 0
        // and is refused, as is one without usable channels, where fEnd stays 0.
        const double fMs = std::round(fEnd * 1000.0);
        if (!(fMs >= 1.0) || fMs > 3600000.0) {
            sError = "animation '" + anim.m_Name + "' lasts less than 1 ms (or more than an hour)";
            return false;
        }
        anim.m_nDuration = int32_t(fMs);
        // One more frame than there are intervals, so that both ends are sampled: 1 s at 30 frames
        // per second gives 31 frames. The minimum of 2 keeps nFrames - 1 from becoming a zero
        // divisor for very short clips.
        anim.m_nFrames = std::max(2, int32_t(std::lround(fEnd * nFps)) + 1);
        for (const SkinBoneData& b : out.m_Bones) {
            anim.m_Tracks.push_back(b.m_Name);
            anim.m_Parents.push_back(b.m_nParent);
        }
        // Marks the nodes that some channel drives; for them the sampled parts replace a matrix
        // given by the node.
        std::vector<char> animated(nNodes, 0);
        for (const Channel& c : channels)
            animated[size_t(c.m_nNode)] = 1;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        std::vector<std::array<float, 3>> posed;
        for (int32_t f = 0; f < anim.m_nFrames; ++f) {
            // Frames are spread evenly from 0 to fEnd, so the spacing may differ slightly from 1 /
            // nFps: 0.52 s at 30 gives 17 frames, 0.0325 s apart.
            const double t = fEnd * f / (anim.m_nFrames - 1);
            // Ten numbers per node: translation at 0, rotation at 3, scale at 7. They are reset to
            // the rest pose for each frame, then the channels overwrite the parts they drive, so
            // parts without a channel keep their rest value.
            std::vector<double> trs(nNodes * 10);
            for (size_t n = 0; n < nNodes; ++n)
                NodeTrs(m.nodes[n], &trs[n * 10], &trs[n * 10 + 3], &trs[n * 10 + 7]);
            for (const Channel& c : channels)
                c.m_Sampler.At(t, &trs[size_t(c.m_nNode) * 10 + (c.m_nPath == 0 ? 0 : c.m_nPath == 1 ? 3 : 7)]);
            std::vector<Mat> global(nNodes);
            std::vector<char> done(nNodes, 0);
            // Climbs from the node until it meets an ancestor already computed in this frame, then
            // multiplies back down from the top. Joints that share ancestors thus reuse their
            // matrices. The map of finished nodes has to be new for each frame, because the local
            // matrices change.
            auto globalOf = [&](int node) {
                std::vector<int> chain;
                for (int p = node; p >= 0 && !done[size_t(p)] && chain.size() <= nNodes; p = parent[size_t(p)])
                    chain.push_back(p);
                for (size_t k = chain.size(); k-- > 0;) {
                    const size_t n = size_t(chain[k]);
                    const Mat local = (m.nodes[n].matrix.size() == 16 && !animated[n])
                                          ? NodeMatrix(m.nodes[n])
                                          : Trs(&trs[n * 10], &trs[n * 10 + 3], &trs[n * 10 + 7]);
                    global[n] = parent[n] >= 0 ? Mul(global[size_t(parent[n])], local) : local;
                    done[n] = 1;
                }
                return global[size_t(node)];
            };
            std::vector<Mat> palette(nJoints);
            for (size_t j = 0; j < nJoints; ++j) {
                const Mat key = InEngineAxes(globalOf(skin.joints[j]));
                // Stores the top three rows of the matrix, row by row, 12 floats per bone. Keys
                // run by frame and then by bone, so bone b of frame f begins at 12 * (f * nJoints
                // + b). The bottom row is constant and left out.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        anim.m_Keys.push_back(float(key[size_t(4 * c + r)]));
                // The inverse bind matrix takes a vertex from mesh space to the bone's space, and
                // the key then places it in the pose.
                palette[j] = Mul(key, inverseBind[j]);
            }
            // The posed vertices bound the animation's sphere.
            const size_t nV = out.m_Mesh.VertexCount();
            // Skins each vertex on the CPU as the weighted sum of its bones' transforms. The
            // points are kept for all frames, because the sphere's centre is known only after the
            // last one.
            for (size_t v = 0; v < nV; ++v) {
                double pt[3] = {0, 0, 0};
                const float* x = &out.m_Mesh.m_Positions[3 * v];
                for (int k = 0; k < 4; ++k) {
                    const float w = out.m_Weights[4 * v + size_t(k)];
                    const Mat& pm = palette[out.m_Joints[4 * v + size_t(k)]];
                    for (int r = 0; r < 3 && w > 0; ++r)
                        pt[r] += w * (pm[size_t(r)] * x[0] + pm[size_t(4 + r)] * x[1] + pm[size_t(8 + r)] * x[2] +
                                      pm[size_t(12 + r)]);
                }
                posed.push_back({float(pt[0]), float(pt[1]), float(pt[2])});
                for (int r = 0; r < 3; ++r)
                    lo[r] = std::min(lo[r], float(pt[r])), hi[r] = std::max(hi[r], float(pt[r]));
            }
        }
        // The centre is the middle of the box around the posed points: x from -1 to 3 gives 1. The
        // radius is then grown to the farthest point, so one sphere covers the sampled frames of
        // the whole animation.
        for (int r = 0; r < 3; ++r)
            anim.m_Sphere[r] = (lo[r] + hi[r]) * 0.5f;
        for (const auto& p : posed) {
            const float dx = p[0] - anim.m_Sphere[0], dy = p[1] - anim.m_Sphere[1], dz = p[2] - anim.m_Sphere[2];
            anim.m_Sphere[3] = std::max(anim.m_Sphere[3], std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        anims.push_back(std::move(anim));
    }
    return true;
}



// Granny containers -------------------------------------------------------------------------

namespace {

// Inverts a matrix whose bottom row is (0, 0, 0, 1). A scale of 2 with a move of (4, 0, 0) gives a
// scale of 0.5 with a move of (-2, 0, 0).
Mat AffineInverse(const Mat& m)
{
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m[size_t(4 * c + r)];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Mat r = Identity();
    // Written as a negated comparison so that a NaN determinant also takes this exit, which
    // returns the identity.
    if (!(std::fabs(det) > 1e-300))
        return r; // a bone scaled to nothing: no inverse to give
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Row and column are swapped here because the inverse uses the transposed cofactors.
            // Taking the next two indices in cyclic order already gives each cofactor its sign, so
            // no alternating factor appears.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            r[size_t(4 * c + row)] = inv[row][c];
        // The inverse move is the original one negated and passed through the inverted 3x3 part.
        r[size_t(12 + row)] = -(inv[row][0] * m[12] + inv[row][1] * m[13] + inv[row][2] * m[14]);
    }
    return r;
}

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Position, orientation and scale/shear of an affine matrix: the rotation
// is the orthonormalised first two columns completed to a right-handed
// frame, the scale/shear what is left (so mirrored bones keep a negative
// entry in it).
void Decompose(const Mat& m, ZAD::GrannyTransform& t)
{
    for (int i = 0; i < 3; ++i)
        t.m_Position[i] = float(m[size_t(12 + i)]);
    double col[3][3], q[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            col[c][r] = m[size_t(4 * c + r)];
    auto normalise = [](double* v) {
        const double len = std::sqrt(Dot3(v, v));
        if (len < 1e-12)
            return false;
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
        return true;
    };
    // Gram-Schmidt: the first column sets the first axis, and the second loses its share along
    // that axis before it is normalised. A first column of zero length falls back to the x axis,
    // so the frame is still valid.
    std::copy(col[0], col[0] + 3, q[0]);
    if (!normalise(q[0]))
        q[0][0] = 1, q[0][1] = 0, q[0][2] = 0;
    double d = Dot3(q[0], col[1]);
    for (int i = 0; i < 3; ++i)
        q[1][i] = col[1][i] - d * q[0][i];
    if (!normalise(q[1])) {
        const double e[3] = {std::fabs(q[0][0]) < 0.9 ? 1.0 : 0.0, std::fabs(q[0][0]) < 0.9 ? 0.0 : 1.0, 0.0};
        d = Dot3(q[0], e);
        for (int i = 0; i < 3; ++i)
            q[1][i] = e[i] - d * q[0][i];
        normalise(q[1]);
    }
    // The third axis is the cross product of the first two, so the frame is a pure rotation
    // whatever the input. For a mirror in x the axes come out as (-1, 0, 0), (0, 1, 0) and (0, 0,
    // -1), and the scale/shear diagonal is 1, 1, -1.
    q[2][0] = q[0][1] * q[1][2] - q[0][2] * q[1][1];
    q[2][1] = q[0][2] * q[1][0] - q[0][0] * q[1][2];
    q[2][2] = q[0][0] * q[1][1] - q[0][1] * q[1][0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.m_ScaleShear[r * 3 + c] = float(Dot3(q[r], col[c]));
    // R[r][c] = q[c][r].
    auto R = [&](int r, int c) { return q[c][r]; };
    double x, y, z, w;
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    // Four formulas for the same quaternion, chosen so that the divisor s stays well above zero.
    // The identity has trace 3, so s = 4 and w = 1. A half turn about z has trace -1 and its
    // largest diagonal entry last, so the final branch runs and gives z = 1, w = 0.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        w = s / 4, x = (R(2, 1) - R(1, 2)) / s, y = (R(0, 2) - R(2, 0)) / s, z = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        const double s = std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
        w = (R(2, 1) - R(1, 2)) / s, x = s / 4, y = (R(0, 1) + R(1, 0)) / s, z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        const double s = std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
        w = (R(0, 2) - R(2, 0)) / s, x = (R(0, 1) + R(1, 0)) / s, y = s / 4, z = (R(1, 2) + R(2, 1)) / s;
    } else {
        const double s = std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
        w = (R(1, 0) - R(0, 1)) / s, x = (R(0, 2) + R(2, 0)) / s, y = (R(1, 2) + R(2, 1)) / s, z = s / 4;
    }
    t.m_Orientation[0] = float(x), t.m_Orientation[1] = float(y), t.m_Orientation[2] = float(z);
    t.m_Orientation[3] = float(w);
}

// The skin's joints as the skeleton's bones, parents before children.
struct GrannySkel {
    std::vector<int> m_NodeParent; // per node, -1 at a root
    std::vector<int> m_NodeOrder;  // nodes, parents before children
    std::vector<int> m_BoneNode;   // per bone
    std::vector<int> m_BoneParent; // per bone, -1 at a root
    std::vector<int> m_JointBone;  // per skin joint
    std::vector<std::string> m_Names;
    std::string m_Name;
};

// Builds the node order for any file and the bone tables if there is a skin. It appends to the
// vectors, so it expects a newly constructed GrannySkel.
bool ReadGrannySkel(const tinygltf::Model& m, const std::string& path, GrannySkel& s, std::string& sError)
{
    const size_t nNodes = m.nodes.size();
    s.m_NodeParent.assign(nNodes, -1);
    for (size_t i = 0; i < nNodes; ++i)
        for (int c : m.nodes[i].children) {
            if (c < 0 || size_t(c) >= nNodes || s.m_NodeParent[size_t(c)] >= 0 || size_t(c) == i) {
                sError = "a node index past the nodes (or a node with two parents)";
                return false;
            }
            s.m_NodeParent[size_t(c)] = int(i);
        }
    std::vector<size_t> depth(nNodes, 0);
    // Counts the ancestors of each node. In a tree that number is below nNodes, so passing it
    // proves a ring. Later climbs through m_NodeParent need no limit for this reason.
    for (size_t i = 0; i < nNodes; ++i)
        for (int p = s.m_NodeParent[i]; p >= 0; p = s.m_NodeParent[size_t(p)])
            if (++depth[i] > nNodes) {
                sError = "a node cycle";
                return false;
            }
    for (size_t i = 0; i < nNodes; ++i)
        s.m_NodeOrder.push_back(int(i));
    // Sorting by depth puts a parent before its children, and the stable sort keeps file order
    // among nodes of equal depth, so the result is repeatable.
    std::stable_sort(s.m_NodeOrder.begin(), s.m_NodeOrder.end(),
                     [&](int a, int b) { return depth[size_t(a)] < depth[size_t(b)]; });

    // The default name is the file name without folder and last extension: "art/wolf.glb" gives
    // "wolf". With no slash, npos + 1 wraps to 0 and the whole path is used. A skin with a name
    // replaces it below.
    const std::string file = path.substr(path.find_last_of("/\\") + 1);
    s.m_Name = file.substr(0, file.find_last_of('.'));
    if (m.skins.size() > 1) {
        sError = "the file has " + std::to_string(m.skins.size()) + " skins; one skin per file is converted";
        return false;
    }
    // No skin is not an error at this point: the mesh converter then writes an unskinned mesh,
    // while the animation converter refuses the file.
    if (m.skins.empty())
        return true;
    const tinygltf::Skin& skin = m.skins[0];
    if (!skin.name.empty())
        s.m_Name = skin.name;
    const size_t nJoints = skin.joints.size();
    if (nJoints == 0 || nJoints > kMaxGrannyPalette) {
        sError = "the skin has " + std::to_string(nJoints) + " bones; the runtime's palette holds 1 to " +
                 std::to_string(kMaxGrannyPalette) + " bones";
        return false;
    }
    std::vector<int> jointOf(nNodes, -1);
    for (size_t j = 0; j < nJoints; ++j) {
        const int n = skin.joints[j];
        if (n < 0 || size_t(n) >= nNodes || jointOf[size_t(n)] >= 0) {
            sError = "a skin joint past the nodes (or named twice)";
            return false;
        }
        jointOf[size_t(n)] = int(j);
    }
    std::vector<int> joints(skin.joints.begin(), skin.joints.end());
    // Bones are numbered in order of depth. If the skin lists hand, arm, root from deepest to
    // shallowest, the bones become root 0, arm 1, hand 2, and m_JointBone holds 2, 1, 0.
    std::stable_sort(joints.begin(), joints.end(), [&](int a, int b) { return depth[size_t(a)] < depth[size_t(b)]; });
    s.m_JointBone.assign(nJoints, -1);
    std::vector<int> boneOfNode(nNodes, -1);
    for (int n : joints) {
        const int nBone = int(s.m_BoneNode.size());
        int p = s.m_NodeParent[size_t(n)];
        // Ancestors have already been given their bone numbers, so the first node found with one
        // is the nearest parent bone; nodes that are not joints are passed over.
        while (p >= 0 && boneOfNode[size_t(p)] < 0)
            p = s.m_NodeParent[size_t(p)];
        s.m_BoneNode.push_back(n);
        s.m_BoneParent.push_back(p >= 0 ? boneOfNode[size_t(p)] : -1);
        boneOfNode[size_t(n)] = nBone;
        s.m_JointBone[size_t(jointOf[size_t(n)])] = nBone;
        const std::string& name = m.nodes[size_t(n)].name;
        s.m_Names.push_back(name.empty() ? "joint" + std::to_string(jointOf[size_t(n)]) : name);
        // Names are compared without regard to case, so "Arm" and "arm" clash. Names made up for
        // unnamed joints are checked as well.
        for (size_t k = 0; k + 1 < s.m_Names.size(); ++k)
            if (strcasecmp(s.m_Names[k].c_str(), s.m_Names.back().c_str()) == 0) {
                sError = "two bones are named '" + s.m_Names.back() + "'; the runtime finds bones by name";
                return false;
            }
    }
    return true;
}

// Every node's world matrix from the nodes' local matrices.
std::vector<Mat> Globals(const GrannySkel& s, const std::vector<Mat>& local)
{
    std::vector<Mat> global(local.size());
    // m_NodeOrder guarantees that the parent's matrix is finished when a child needs it, so one
    // pass is enough.
    for (int n : s.m_NodeOrder) {
        const int p = s.m_NodeParent[size_t(n)];
        global[size_t(n)] = p >= 0 ? Mul(global[size_t(p)], local[size_t(n)]) : local[size_t(n)];
    }
    return global;
}

// A bone's placement relative to its parent bone, in the engine's axes.
Mat BoneLocal(const GrannySkel& s, const std::vector<Mat>& global, size_t nBone)
{
    const Mat& g = global[size_t(s.m_BoneNode[nBone])];
    const int p = s.m_BoneParent[nBone];
    // The placement is taken against the parent bone, not the parent node, so transforms of plain
    // nodes between the two are folded in. A root bone keeps its full world matrix, including any
    // nodes above it. The axes are changed after the product.
    return InEngineAxes(p >= 0 ? Mul(AffineInverse(global[size_t(s.m_BoneNode[size_t(p)])]), g) : g);
}

void PutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    // Writes the lowest byte first through shifts, so the stored order does not depend on the
    // machine.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

ZAD::GrannyExtMember IntMember(const char* szName, int32_t v)
{
    ZAD::GrannyExtMember member;
    member.m_Name = szName;
    member.m_Type = ZAD::GrannyMemberType::Int32;
    member.m_Ints = {v};
    return member;
}

// Weights to bytes that sum to 255 (the largest takes the rounding);
// false for a vertex without weight.
bool QuantiseWeights(const double* w, uint8_t* out)
{
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += w[k] > 0 ? w[k] : 0;
    // The negated comparison refuses a NaN sum as well as zero. Negative weights count as zero
    // throughout.
    if (!(sum > 0))
        return false;
    int total = 0, largest = 0;
    for (int k = 0; k < 4; ++k) {
        out[k] = uint8_t(std::lround((w[k] > 0 ? w[k] : 0) / sum * 255.0));
        total += out[k];
        if (w[k] > w[largest])
            largest = k;
    }
    // Rounding can miss 255 by a little. Weights 0.5 and 0.5 both round to 128, a total of 256, so
    // the first is lowered to 127. The largest weight holds at least a quarter of the sum, about
    // 64, so the correction cannot bring it to zero.
    out[largest] = uint8_t(out[largest] + 255 - total);
    return true;
}

struct PlacedMesh {
    int m_nMesh;
    Mat m_World;
};

bool CollectMeshes(const tinygltf::Model& m, int nNode, const Mat& parent, int nDepth, std::vector<PlacedMesh>& out,
                   std::string& sError)
{
    return WalkMeshNodes(m, nNode, parent, nDepth, sError, [&](const tinygltf::Node& node, const Mat& world) {
        // Files with a skin must bind each placed mesh to it; in files without one, node.skin is
        // not looked at.
        if (!m.skins.empty() && node.skin != 0) {
            sError = "mesh '" + m.meshes[size_t(node.mesh)].name + "' is not bound to the skin";
            return false;
        }
        out.push_back({node.mesh, world});
        return true;
    });
}

} // namespace

// Writes one skeleton, one model, and a separate mesh and material for each primitive of each
// placed mesh. The skeleton is built first because the vertex bone indices are resolved through
// its numbering.
bool ConvertGltfToGrannyMesh(const std::string& path, ZAD::GrannyFileInfo& out, std::string& sError)
{
    tinygltf::Model m;
    GrannySkel skel;
    if (!LoadModel(path, m, sError) || !ReadGrannySkel(m, path, skel, sError))
        return false;
    out = ZAD::GrannyFileInfo();
    const bool bSkinned = !skel.m_BoneNode.empty();

    ZAD::GrannySkeleton skeleton;
    skeleton.m_Name = skel.m_Name;
    if (bSkinned) {
        std::vector<Mat> local(m.nodes.size());
        for (size_t n = 0; n < m.nodes.size(); ++n)
            local[n] = NodeMatrix(m.nodes[n]);
        const std::vector<Mat> global = Globals(skel, local);
        const tinygltf::Skin& skin = m.skins[0];
        std::vector<double> ibm;
        if (skin.inverseBindMatrices >= 0) {
            if (!ReadAccessor(m, skin.inverseBindMatrices, 16, false, ibm, sError))
                return false;
            if (ibm.size() != skin.joints.size() * 16) {
                sError = "the skin's inverse bind matrices differ from its joints in count";
                return false;
            }
        }
        skeleton.m_Bones.resize(skel.m_BoneNode.size());
        // Walks the joints in skin order, since the inverse bind matrices are stored that way, and
        // writes each to the slot of its bone.
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            const size_t b = size_t(skel.m_JointBone[j]);
            ZAD::GrannyBone& bone = skeleton.m_Bones[b];
            bone.m_Name = skel.m_Names[b];
            bone.m_nParent = skel.m_BoneParent[b];
            Decompose(BoneLocal(skel, global, b), bone.m_Local);
            // Without matrices in the file, the rest pose serves as the bind pose: the inverse of
            // the joint's world matrix. If the file gives them, they replace it before the change
            // of axes.
            Mat inverse = AffineInverse(global[size_t(skin.joints[j])]);
            if (!ibm.empty())
                std::copy(ibm.begin() + std::ptrdiff_t(j * 16), ibm.begin() + std::ptrdiff_t(j * 16 + 16),
                          inverse.begin());
            inverse = InEngineAxes(inverse);
            for (int k = 0; k < 16; ++k)
                bone.m_InverseWorld[k] = float(inverse[size_t(k)]);
        }
    }
    // The skeleton is added even when it has no bones, because the model below refers to skeleton
    // 0 in both cases.
    out.m_Skeletons.push_back(skeleton);

    std::vector<PlacedMesh> placed;
    if (!m.scenes.empty()) {
        const size_t nScene = m.defaultScene >= 0 ? size_t(m.defaultScene) : 0;
        if (nScene >= m.scenes.size()) {
            sError = "the default scene is past the scenes";
            return false;
        }
        for (int n : m.scenes[nScene].nodes)
            if (!CollectMeshes(m, n, Identity(), 0, placed, sError))
                return false;
    } else {
        // With no scene, the walk starts at each root node. A file with no nodes at all still has
        // its meshes placed once, untransformed.
        for (size_t n = 0; n < m.nodes.size(); ++n)
            if (skel.m_NodeParent[n] < 0 && !CollectMeshes(m, int(n), Identity(), 0, placed, sError))
                return false;
        if (m.nodes.empty() && !bSkinned)
            for (size_t i = 0; i < m.meshes.size(); ++i)
                placed.push_back({int(i), Identity()});
    }

    ZAD::GrannyModel model;
    model.m_Name = skel.m_Name;
    model.m_nSkeleton = 0;
    for (const PlacedMesh& pm : placed) {
        const tinygltf::Mesh& gm = m.meshes[size_t(pm.m_nMesh)];
        for (size_t nPrim = 0; nPrim < gm.primitives.size(); ++nPrim) {
            const tinygltf::Primitive& p = gm.primitives[nPrim];
            // A mesh with several primitives is split, and the primitive number is added to keep
            // the parts apart: "body" becomes "body.0" and "body.1". A mesh with one primitive
            // keeps its plain name.
            const std::string name = (gm.name.empty() ? "mesh" + std::to_string(pm.m_nMesh) : gm.name) +
                                     (gm.primitives.size() > 1 ? "." + std::to_string(nPrim) : "");
            // A new MeshData for each primitive makes its indices start at 0. They are narrowed to
            // 16 bits below, which can number vertices up to 65535.
            MeshData md;
            Merger merger{m, md, sError};
            // A skinned mesh stays in mesh space: its node does not move it.
            if (!merger.Primitive(p, bSkinned ? Identity() : pm.m_World))
                return false;
            const size_t nV = md.VertexCount();
            if (nV > kMaxGrannyMeshVertices) {
                sError = "mesh '" + name + "' has " + std::to_string(nV) + " vertices; the runtime draws at most " +
                         std::to_string(kMaxGrannyMeshVertices) + " vertices per mesh";
                return false;
            }
            ZAD::GrannyMesh16 mesh;
            mesh.m_Name = name;
            mesh.m_nVertexCount = uint32_t(nV);
            for (uint32_t i : md.m_Indices)
                mesh.m_Indices.push_back(uint16_t(i));
            std::vector<uint8_t> weights(nV * 4, 0), bones(nV * 4, 0);
            int32_t nMaxInfluences = 0;
            if (bSkinned) {
                const auto joints = p.attributes.find("JOINTS_0"), wts = p.attributes.find("WEIGHTS_0");
                if (joints == p.attributes.end() || wts == p.attributes.end()) {
                    sError = "a skinned primitive without JOINTS_0 and WEIGHTS_0";
                    return false;
                }
                if (p.attributes.count("JOINTS_1")) {
                    sError = "a primitive with more than four joints per vertex; the runtime blends four";
                    return false;
                }
                std::vector<double> j, w;
                if (!ReadAccessor(m, joints->second, 4, true, j, sError) ||
                    !ReadAccessor(m, wts->second, 4, false, w, sError))
                    return false;
                if (j.size() != nV * 4 || w.size() != nV * 4) {
                    sError = "a primitive whose attributes differ in count";
                    return false;
                }
                // The mesh binds the bones its vertices use, in skeleton order.
                std::vector<int> binding(skel.m_BoneNode.size(), -1);
                for (size_t i = 0; i < nV * 4; ++i) {
                    if (!(w[i] > 0))
                        continue;
                    if (j[i] >= double(skel.m_JointBone.size())) {
                        sError = "a vertex bound to joint " + std::to_string(size_t(j[i])) + " of " +
                                 std::to_string(skel.m_JointBone.size());
                        return false;
                    }
                    binding[size_t(skel.m_JointBone[size_t(j[i])])] = 0;
                }
                for (size_t b = 0; b < binding.size(); ++b)
                    if (binding[b] == 0) {
                        binding[b] = int(mesh.m_BoneBindings.size());
                        mesh.m_BoneBindings.push_back(skel.m_Names[b]);
                    }
                if (mesh.m_BoneBindings.size() > kMaxGrannyBindingBones) {
                    sError = "mesh '" + name + "' binds " + std::to_string(mesh.m_BoneBindings.size()) +
                             " bones; the runtime draws at most " + std::to_string(kMaxGrannyBindingBones) +
                             " bones per mesh binding";
                    return false;
                }
                for (size_t v = 0; v < nV; ++v) {
                    if (!QuantiseWeights(&w[4 * v], &weights[4 * v])) {
                        sError = "vertex " + std::to_string(v) + " of mesh '" + name + "' has no bone weight";
                        return false;
                    }
                    int32_t nInfluences = 0;
                    for (size_t k = 0; k < 4; ++k) {
                        // A small weight can round to byte 0, for example 0.001 of the sum. Its
                        // bone stays in the binding list, but the slot keeps index 0 and is not
                        // counted as an influence. A byte above 0 comes from a positive weight, so
                        // its binding has been set.
                        if (weights[4 * v + k] == 0)
                            continue;
                        ++nInfluences;
                        bones[4 * v + k] = uint8_t(binding[size_t(skel.m_JointBone[size_t(j[4 * v + k])])]);
                    }
                    nMaxInfluences = std::max(nMaxInfluences, nInfluences);
                }
                // This list describes the bytes written per vertex in the loop below, so the two
                // must change together. A skinned vertex takes 12 + 4 + 4 + 12 + 8 = 40 bytes, an
                // unskinned one 32.
                mesh.m_VertexType = {{"Position", ZAD::GrannyMemberType::Real32, 3},
                                     {"BoneWeights", ZAD::GrannyMemberType::NormalUInt8, 4},
                                     {"BoneIndices", ZAD::GrannyMemberType::UInt8, 4},
                                     {"Normal", ZAD::GrannyMemberType::Real32, 3},
                                     {"TextureCoordinates0", ZAD::GrannyMemberType::Real32, 2}};
            } else {
                mesh.m_VertexType = {{"Position", ZAD::GrannyMemberType::Real32, 3},
                                     {"Normal", ZAD::GrannyMemberType::Real32, 3},
                                     {"TextureCoordinates0", ZAD::GrannyMemberType::Real32, 2}};
            }
            for (size_t v = 0; v < nV; ++v) {
                for (size_t k = 0; k < 3; ++k)
                    PutFloat(mesh.m_Vertices, md.m_Positions[3 * v + k]);
                if (bSkinned) {
                    // Bone weights and indices go between position and normal, as the skinned
                    // layout lists them.
                    mesh.m_Vertices.insert(mesh.m_Vertices.end(), &weights[4 * v], &weights[4 * v] + 4);
                    mesh.m_Vertices.insert(mesh.m_Vertices.end(), &bones[4 * v], &bones[4 * v] + 4);
                }
                for (size_t k = 0; k < 3; ++k)
                    PutFloat(mesh.m_Vertices, md.m_Normals[3 * v + k]);
                for (size_t k = 0; k < 2; ++k)
                    PutFloat(mesh.m_Vertices, md.m_TexCoords0[2 * v + k]);
            }
            ZAD::GrannyMaterial material;
            const bool bNamed = p.material >= 0 && size_t(p.material) < m.materials.size() &&
                                !m.materials[size_t(p.material)].name.empty();
            // An unnamed or missing material takes the mesh's name, so there is one in any case.
            material.m_Name = bNamed ? m.materials[size_t(p.material)].name : name;
            material.m_Ext.m_bPresent = true;
            material.m_Ext.m_Members = {IntMember("Material index", 0), IntMember("Wind", 0),
                                        IntMember("MaxBonesPerVertex", nMaxInfluences)};
            // The index is the size of the list before the push, which is the place the new
            // material is about to take. The mesh binding below works the same way.
            mesh.m_MaterialBindings = {int32_t(out.m_Materials.size())};
            out.m_Materials.push_back(material);
            model.m_MeshBindings.push_back(int32_t(out.m_Meshes.size()));
            out.m_Meshes.push_back(std::move(mesh));
        }
    }
    if (out.m_Meshes.empty()) {
        sError = "the file holds no triangles";
        return false;
    }
    out.m_Models.push_back(model);
    return true;
}

// Samples one animation into a track per bone, named like the bones and in skeleton order. The
// track group gets the same name that the mesh converter gives the skeleton and model for the same
// file.
bool ConvertGltfToGrannyAnim(const std::string& path, const std::string& anim, int32_t nFps,
                             ZAD::GrannyFileInfo& out, std::string& sError)
{
    tinygltf::Model m;
    GrannySkel skel;
    if (!LoadModel(path, m, sError) || !ReadGrannySkel(m, path, skel, sError))
        return false;
    out = ZAD::GrannyFileInfo();
    if (skel.m_BoneNode.empty()) {
        sError = "the file has no skin";
        return false;
    }
    if (nFps < 1 || nFps > 1000) {
        sError = "frames per second must lie in 1 to 1000";
        return false;
    }
    // An empty name picks the first animation in the file; otherwise the name must match exactly,
    // case included, and the first match is taken.
    auto it = std::find_if(m.animations.begin(), m.animations.end(),
                           [&](const tinygltf::Animation& a) { return anim.empty() || a.name == anim; });
    if (it == m.animations.end()) {
        sError = anim.empty() ? "the file has no animation" : "no animation '" + anim + "'";
        return false;
    }
    std::vector<Channel> channels;
    double fEnd = 0;
    if (!ReadChannels(m, *it, channels, fEnd, sError))
        return false;
    ZAD::GrannyAnimation ga;
    ga.m_Name = it->name.empty() ? "anim" + std::to_string(it - m.animations.begin()) : it->name;
    // The limits are 1 ms and one hour, tested in seconds. fEnd is 0 when no channel was kept, so
    // an animation with only morph weights is refused here.
    if (!(fEnd >= 0.001) || fEnd > 3600.0) {
        sError = "animation '" + ga.m_Name + "' lasts less than 1 ms (or more than an hour)";
        return false;
    }
    // Both ends are sampled, as in LoadGltfSkin: 1 s at 30 gives 31 frames and a time step of 1/30
    // s. With at least 2 frames, the divisions by nFrames - 1 are valid.
    const int32_t nFrames = std::max(2, int32_t(std::lround(fEnd * nFps)) + 1);
    ga.m_Duration = float(fEnd);
    ga.m_TimeStep = float(fEnd / (nFrames - 1));
    ZAD::GrannyTrackGroup group;
    group.m_Name = skel.m_Name;
    const size_t nNodes = m.nodes.size(), nBones = skel.m_BoneNode.size();
    group.m_Tracks.resize(nBones);
    for (size_t b = 0; b < nBones; ++b)
        group.m_Tracks[b].m_Name = skel.m_Names[b];
    std::vector<char> animated(nNodes, 0);
    for (const Channel& c : channels)
        animated[size_t(c.m_nNode)] = 1;
    for (int32_t f = 0; f < nFrames; ++f) {
        const double t = fEnd * f / (nFrames - 1);
        std::vector<double> trs(nNodes * 10);
        for (size_t n = 0; n < nNodes; ++n)
            NodeTrs(m.nodes[n], &trs[n * 10], &trs[n * 10 + 3], &trs[n * 10 + 7]);
        for (const Channel& c : channels)
            c.m_Sampler.At(t, &trs[size_t(c.m_nNode) * 10 + (c.m_nPath == 0 ? 0 : c.m_nPath == 1 ? 3 : 7)]);
        std::vector<Mat> local(nNodes);
        // All nodes get a local matrix, not just the joints, because a moving node above or
        // between the joints also moves the bones. A node's own matrix is used only while no
        // channel drives it.
        for (size_t n = 0; n < nNodes; ++n)
            local[n] = (m.nodes[n].matrix.size() == 16 && !animated[n])
                           ? NodeMatrix(m.nodes[n])
                           : Trs(&trs[n * 10], &trs[n * 10 + 3], &trs[n * 10 + 7]);
        const std::vector<Mat> global = Globals(skel, local);
        for (size_t b = 0; b < nBones; ++b) {
            ZAD::GrannyTransform key;
            Decompose(BoneLocal(skel, global, b), key);
            ZAD::GrannyTransformTrack& track = group.m_Tracks[b];
            // Neighbouring keys on one side of the quaternion sphere, so
            // blending between them takes the short way.
            std::vector<float>& q = track.m_Orientation.m_Values;
            // The first key has nothing to compare with. Later ones are compared with the last
            // stored key, which may itself have been negated, so the sign stays consistent along
            // the track. Negating all four components leaves the rotation unchanged. This must
            // happen before the key is inserted, as growing q may invalidate prev.
            if (q.size() >= 4) {
                const float* prev = &q[q.size() - 4];
                if (prev[0] * key.m_Orientation[0] + prev[1] * key.m_Orientation[1] +
                        prev[2] * key.m_Orientation[2] + prev[3] * key.m_Orientation[3] < 0)
                    for (float& v : key.m_Orientation)
                        v = -v;
            }
            // The three curves share the same key times, and their values are packed per key: 3
            // for position, 4 for orientation, 9 for scale/shear. Value counts must stay in step
            // with the times, so a new key has to be added to all of them together.
            for (ZAD::GrannyCurve* c : {&track.m_Position, &track.m_Orientation, &track.m_ScaleShear})
                c->m_Times.push_back(float(t));
            track.m_Position.m_Values.insert(track.m_Position.m_Values.end(), key.m_Position, key.m_Position + 3);
            q.insert(q.end(), key.m_Orientation, key.m_Orientation + 4);
            track.m_ScaleShear.m_Values.insert(track.m_ScaleShear.m_Values.end(), key.m_ScaleShear,
                                               key.m_ScaleShear + 9);
        }
    }
    ga.m_TrackGroups.push_back(std::move(group));
    out.m_Animations.push_back(std::move(ga));
    return true;
}

} // namespace modelconv
