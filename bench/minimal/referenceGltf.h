// The reference programs' reading of glTF data: an accessor's elements as
// plain floats, whatever their stored type (floats, or unsigned integers
// such as indices and joints).
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

inline std::vector<float> ReadAccessor(const tinygltf::Model& model, int nAccessor, int& nComponents)
{
    const tinygltf::Accessor& a = model.accessors[size_t(nAccessor)];
    const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
    const unsigned char* p = model.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
    nComponents = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    const int nSize = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
    const size_t nStride = v.byteStride ? v.byteStride : size_t(nSize * nComponents);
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

} // namespace reference
