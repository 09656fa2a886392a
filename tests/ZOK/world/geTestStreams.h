// Persist streams over memory for the world tests: write an object's record
// into bytes, read bytes back into an object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZOKTest {

using Bytes = std::vector<uint8_t>;

// Runs fn over a writer and returns what it wrote.
inline Bytes WriteBytes(const std::function<ZUB::ErrorCategory(ZUB::IPersistStream*)>& fn)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    EXPECT_EQ(ZUB::CreateMemBlock(pBlock, 256), nullptr);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
        EXPECT_EQ(fn(pStream.Get()), nullptr);
    }
    Bytes bytes(pBlock->GetSize());
    if (!bytes.empty())
        pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Runs fn over a writer and returns its result.
inline ZUB::ErrorCategory WriteBytesResult(const std::function<ZUB::ErrorCategory(ZUB::IPersistStream*)>& fn)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
    return fn(pStream.Get());
}

// Runs fn over a reader of the bytes and returns its result.
inline ZUB::ErrorCategory ReadBytes(const Bytes& bytes, const std::function<ZUB::ErrorCategory(ZUB::IPersistStream*)>& fn)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    pBlock->SetSize(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        pBlock->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream), nullptr);
    return fn(pStream.Get());
}

inline void PutU32(Bytes& bytes, size_t nAt, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        bytes[nAt + i] = static_cast<uint8_t>(n >> (8 * i));
}

} // namespace ZOKTest
