// Where a glTF accessor's elements lie in the file's buffers, checked before
// any of them is read. The model converter and the benchmarks' reference
// programs (which link tinygltf, not the engine) read accessors through it.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>

namespace modelconv {

// The first of the accessor's elements (nElement bytes each, nStride apart)
// when its buffer view and buffer exist, every element lies inside the view
// and the view inside its buffer; otherwise null with szError saying which.
inline const unsigned char* FindAccessorElements(const tinygltf::Model& m, const tinygltf::Accessor& a,
                                                 size_t nElement, size_t& nStride, const char*& szError)
{
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size()) {
        szError = "an accessor without a buffer view";
        return nullptr;
    }
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) {
        szError = "a buffer view without a buffer";
        return nullptr;
    }
    const std::vector<unsigned char>& data = m.buffers[size_t(v.buffer)].data;
    nStride = v.byteStride ? v.byteStride : nElement;
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset ||
        (a.count > 0 && (a.byteOffset > v.byteLength || (a.count - 1) > (v.byteLength - a.byteOffset) / nStride ||
                         (a.count - 1) * nStride + nElement > v.byteLength - a.byteOffset))) {
        szError = "an accessor leaves its buffer";
        return nullptr;
    }
    return data.data() + v.byteOffset + a.byteOffset;
}

} // namespace modelconv
