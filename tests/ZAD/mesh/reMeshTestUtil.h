// Fixtures of the mesh tests: little-endian byte builders for static mesh
// files (native and container), and a recording render device with the
// static-mesh module over a temporary root folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace meshtest {

struct Bytes {
    std::string s;
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t v)
    {
        s.push_back(char(v));
        s.push_back(char(v >> 8));
        return *this;
    }
    Bytes& F(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& Fs(const std::vector<float>& fs)
    {
        for (float f : fs)
            F(f);
        return *this;
    }
};

// A native file: header with sphere radius r (centre 0), box, vertices
// (StaticSourceFloats(kind) floats each) and indices.
inline std::string NativeMesh(int32_t nKind, const std::vector<float>& vertices, const std::vector<uint16_t>& indices,
                              uint32_t nVersion = 3, float fRadius = 2.0f)
{
    const uint32_t nFloats = ZAD::StaticSourceFloats(nKind) ? ZAD::StaticSourceFloats(nKind) : 8;
    Bytes b;
    b.U32(ZAD::kStaticMeshMagic).U32(nVersion).U32(uint32_t(vertices.size() / nFloats)).U32(uint32_t(indices.size()));
    b.U32(uint32_t(nKind)).U32(0).Fs({0, 0, 0, fRadius}).Fs({-1, -1, -1, 1, 1, 1}).Fs(vertices);
    for (uint16_t i : indices)
        b.U16(i);
    return b.s;
}

// A triangle of kind 1 (position, normal (0, 0, 1), uv).
inline std::vector<float> Triangle1()
{
    return {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1};
}

// A container with the given flags over V vertices: every float block holds
// the vertex number in each float.
inline std::string ContainerMesh(uint32_t nFlags, uint32_t v, const std::vector<uint32_t>& indices,
                                 uint32_t nSignature1 = 1, uint32_t nBones = 0)
{
    Bytes b;
    b.U32(ZAD::kMeshStreamSignature0).U32(nSignature1).U32(v).U32(uint32_t(indices.size())).U32(nFlags);
    b.Fs({0, 0, 0, 2}).Fs({-1, -1, -1, 1, 1, 1});
    if (nFlags & ZAD::kMsBones) {
        b.U32(nBones).U32(0);
        for (uint32_t i = 0; i < nBones; ++i) {
            std::string name(64, '\0');
            name.replace(0, 4, "bone");
            b.s += name;
            b.U32(uint32_t(int32_t(i) - 1));
            for (int k = 0; k < 17; ++k)
                b.F(float(k));
        }
    }
    auto block = [&](uint32_t nFlag, int nPer) {
        if (nFlags & nFlag)
            for (uint32_t i = 0; i < v; ++i)
                for (int k = 0; k < nPer; ++k)
                    b.F(float(i) * 0.01f);
    };
    block(ZAD::kMsPositions, 3);
    block(ZAD::kMsNormals, 3);
    if (nFlags & ZAD::kMsColours)
        for (uint32_t i = 0; i < v; ++i)
            b.U32(0xFF00FF00u);
    block(ZAD::kMsTexCoords0, 2);
    block(ZAD::kMsTexCoords1, 2);
    block(ZAD::kMsTangents, 4);
    block(ZAD::kMsTangents, 3);
    if (nFlags & ZAD::kMsBoneWeights) {
        for (uint32_t i = 0; i < v; ++i)
            b.U32(0);
        block(ZAD::kMsBoneWeights, 4);
    }
    if (nFlags & ZAD::kMsIndices)
        for (uint32_t i : indices)
            b.U32(i);
    return b.s;
}

// Runs f on a read stream over the bytes.
template <class F>
auto WithStream(const std::string& bytes, F f)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    EXPECT_EQ(ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(bytes.data()), uint32_t(bytes.size())), nullptr);
    EXPECT_EQ(ZUB::CreateReadBlockStream(pStream, pBlock), nullptr);
    return f(pStream.Get());
}

// A recording device, the static-mesh module over shared chunked lists and
// a temporary folder as the root file system.
class MeshFixture : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        zadtest::RenderDeviceTest::SetUp();
        ZAD::ClearDeferred();
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 20);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 18);
        ZAD::StaticMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
    }
    void TearDown() override
    {
        ZAD::StaticMeshFactory::Done();
        ZAD::ClearDeferred();
        m_pVertices.reset();
        m_pIndices.reset();
        ZUB::FS::Shutdown();
        zadtest::RenderDeviceTest::TearDown();
    }
    // The device bytes of a range.
    static std::vector<uint8_t> VertexBytes(ZAD::VertexBuffer& vb)
    {
        std::vector<uint8_t> out(size_t(vb.GetCount()) * vb.GetStride());
        if (void* p = vb.Lock(0, vb.GetCount(), 0)) {
            std::memcpy(out.data(), p, out.size());
            vb.Unlock();
        }
        return out;
    }
    static std::vector<uint16_t> IndexValues(ZAD::IndexBuffer& ib)
    {
        std::vector<uint16_t> out(ib.GetCount());
        if (void* p = ib.Lock(0, ib.GetCount(), 0)) {
            std::memcpy(out.data(), p, out.size() * 2);
            ib.Unlock();
        }
        return out;
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

inline int16_t S16(const std::vector<uint8_t>& b, size_t nOffset)
{
    return int16_t(uint16_t(b[nOffset] | b[nOffset + 1] << 8));
}

} // namespace meshtest
