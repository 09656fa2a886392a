// The writer and reader of the persistent object stream (the format is
// described in crPersist.h) over any byte stream, and the factory that puts
// one over a block.
#pragma once

#include <unordered_map>
#include <vector>

#include "ZUB/core/crPersist.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// Fields are gathered in a buffer of the writer's own and handed to the
// byte stream in one write when the buffer is full and whenever an
// outermost call returns: between top-level calls the stream holds exactly
// the bytes written so far, and an object record costs a few stream writes
// instead of one per field. After a failed stream write every later call
// fails too, so no record is left out of the middle of the output.
class CStreamPSWrite : public IPersistStream, public CFSRefCounted {
public:
    explicit CStreamPSWrite(RCPtr<IWriteStream> pStream);
    ~CStreamPSWrite() override;

    ErrorCategory PersistObject(RCPtr<IPersistentRC>& pObject) override;
    ErrorCategory PersistPointer(IPersistent*& pObject) override;
    ErrorCategory PersistFloat(float& v) override;
    ErrorCategory PersistInt32(int32_t& v) override;
    ErrorCategory PersistInt16(int16_t& v) override;
    ErrorCategory PersistInt8(int8_t& v) override;
    ErrorCategory PersistUInt32(uint32_t& v) override;
    ErrorCategory PersistUInt16(uint16_t& v) override;
    ErrorCategory PersistUInt8(uint8_t& v) override;
    ErrorCategory PersistBool(bool& v) override;
    ErrorCategory PersistBytes(void* pData, uint32_t nCount) override;
    ErrorCategory Label(const char*) override { return nullptr; }
    bool IsWriting() override { return true; }

    // The back-reference index under which the plain object at this address
    // was written, or -1 when it was not.
    int64_t FindPlainIndex(const void* pObject) const;

private:
    static constexpr uint32_t kBufferSize = 16384;

    // Appends the low nSize bytes of v, least significant first.
    template <uint32_t nSize> ErrorCategory Put(uint64_t v);
    // Put, then hands the buffer on when no record is open.
    template <uint32_t nSize> ErrorCategory WriteLE(uint64_t v);
    ErrorCategory Drain();
    ErrorCategory DrainAtTop();
    ErrorCategory WriteRecord(IPersistent* pObject, std::unordered_map<const void*, uint32_t>& known, uint32_t nRefTag);

    RCPtr<IWriteStream> m_pStream;
    ErrorCategory m_errFailed = nullptr;
    int m_nDepth = 0;
    uint32_t m_nBuffered = 0;
    uint8_t m_Buffer[kBufferSize];
    std::unordered_map<const void*, uint32_t> m_Plain;
    std::unordered_map<const void*, uint32_t> m_Counted;
};

// Reads ahead from the byte stream into a buffer of its own when the stream
// knows how many bytes it has left, so that a field costs a copy from the
// buffer instead of a call through the stream. It never reads past the
// stream's end: reading beyond it fails with the stream's own error.
class CStreamPSRead : public IPersistStream, public CFSRefCounted {
public:
    // Each object read inside another object's Persist is one level deeper
    // on the stack. Real streams nest a few dozen levels; a crafted one
    // could nest until the stack runs out, also on the game threads' 256 KB
    // stacks. An object deeper than this fails with "Persist Error".
    static constexpr int kMaxNesting = 256;

    explicit CStreamPSRead(RCPtr<IReadStream> pStream);

    ErrorCategory PersistObject(RCPtr<IPersistentRC>& pObject) override;
    ErrorCategory PersistPointer(IPersistent*& pObject) override;
    ErrorCategory PersistFloat(float& v) override;
    ErrorCategory PersistInt32(int32_t& v) override;
    ErrorCategory PersistInt16(int16_t& v) override;
    ErrorCategory PersistInt8(int8_t& v) override;
    ErrorCategory PersistUInt32(uint32_t& v) override;
    ErrorCategory PersistUInt16(uint16_t& v) override;
    ErrorCategory PersistUInt8(uint8_t& v) override;
    ErrorCategory PersistBool(bool& v) override;
    ErrorCategory PersistBytes(void* pData, uint32_t nCount) override;
    ErrorCategory Label(const char*) override { return nullptr; }
    bool IsWriting() override { return false; }
    uint64_t GetBytesLeft() override;

    // The plain objects read so far, in order of first appearance. The
    // reader does not own them.
    const std::vector<IPersistent*>& GetPlainObjects() const { return m_Plain; }
    // The reader's user deleted a plain object it read: its place in the
    // list, and any later lookup by its number, holds null.
    void ForgetPlainObject(const IPersistent* pObject)
    {
        for (IPersistent*& p : m_Plain)
            if (p == pObject)
                p = nullptr;
    }

private:
    static constexpr uint32_t kBufferSize = 16384;

    ErrorCategory ReadLE(uint64_t& v, uint32_t nSize);
    // Copies the next nCount bytes out, from the buffer when it holds them.
    ErrorCategory Take(void* pOut, uint32_t nCount);
    ErrorCategory TakeSlow(uint8_t* pOut, uint32_t nCount);
    ErrorCategory ReadIndex(size_t nTableSize, uint32_t& nIndex);
    // Runs the new object's Persist one nesting level deeper.
    ErrorCategory PersistNested(IPersistent* pObject);

    int m_nNesting = 0;

    RCPtr<IReadStream> m_pStream;
    uint32_t m_nBufferPos = 0;
    uint32_t m_nBufferEnd = 0;
    uint8_t m_Buffer[kBufferSize];
    std::vector<IPersistent*> m_Plain;
    // Holds a reference to every counted object until the reader goes.
    std::vector<RCPtr<IPersistentRC>> m_Counted;
};

enum : int { kPersistRead = 0, kPersistWrite = 1 };

// A reader (mode 0) over a read stream on the block or a writer (mode 1)
// over a write stream on it; any other mode leaves pOut null.
ErrorCategory CreatePersistStream(int nMode, RCPtr<IBlock> pBlock, RCPtr<IPersistStream>& pOut);

} // namespace ZUB
