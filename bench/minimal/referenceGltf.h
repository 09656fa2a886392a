// The reference programs' reading of glTF data: an accessor's elements as
// plain floats, whatever their stored type (floats, or unsigned integers
// such as indices and joints), checked against the file's buffers.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../../tools/modelconv/mcGltfAccessor.h"

namespace reference {

// Empty (nComponents 0) when the accessor does not exist, its type is not
// one of glTF's, or its elements do not lie inside its buffer (the
// converter's check): the files are read as given.
inline std::vector<float> ReadAccessor(const tinygltf::Model& model, int nAccessor, int& nComponents)
{
    nComponents = 0;
    if (nAccessor < 0 || size_t(nAccessor) >= model.accessors.size())
        return {};
    const tinygltf::Accessor& a = model.accessors[size_t(nAccessor)];
    const int nCount = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    const int nSize = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
    if (nCount <= 0 || nSize <= 0 || a.count == 0)
        return {};
    size_t nStride = 0;
    const char* szError = nullptr;
    const unsigned char* p = modelconv::FindAccessorElements(model, a, size_t(nSize * nCount), nStride, szError);
    if (!p)
        return {};
    nComponents = nCount;
    std::vector<float> out;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < nComponents; ++c) {
            const unsigned char* q = p + i * nStride + size_t(c * nSize);
            float f = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, q, 4); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f = *q; break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: f = float(q[0] | q[1] << 8); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                uint32_t u;
                std::memcpy(&u, q, 4);
                f = float(u);
                break;
            }
            default: break;
            }
            out.push_back(f);
        }
    return out;
}

inline std::vector<float> ReadAccessor(const tinygltf::Model& model, int nAccessor)
{
    int nComponents = 0;
    return ReadAccessor(model, nAccessor, nComponents);
}

// The accessor of a primitive's attribute, -1 (which ReadAccessor reads as
// nothing) when the primitive has none.
inline int Attribute(const tinygltf::Primitive& prim, const char* szName)
{
    const auto it = prim.attributes.find(szName);
    return it == prim.attributes.end() ? -1 : it->second;
}

// True when the indices make whole triangles of the nVertices vertices.
inline bool TrianglesFit(const std::vector<float>& indices, size_t nVertices)
{
    if (indices.empty() || indices.size() % 3 != 0)
        return false;
    for (float f : indices)
        if (!(f >= 0.0f && f < float(nVertices)))
            return false;
    return true;
}

} // namespace reference
