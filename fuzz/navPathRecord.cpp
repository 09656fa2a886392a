// Reads arbitrary bytes as a saved geometric path ('gpth') with its
// pathfinder ('gptf'): only those two records are made from the bytes, any
// other tag is refused. Whatever the bytes, reading ends in success or an
// error, never in a crash, a leak or an allocation sized by a damaged
// count. A path that loads is written again, read back and written a third
// time: both writings must be the same bytes.
//
// VELLORA_FUZZ_WRITE_SEEDS=<folder> writes the seed corpus there and exits.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/pathfinding/navPath.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// The reader with an allow-list of the two tags: plain records only.
class PathReader : public ZUB::IPersistStream {
public:
    explicit PathReader(ZUB::IPersistStream* pInner) : m_pInner(pInner) {}
    ~PathReader() override
    {
        // Paths before pathfinders: a path may still name its owner. The
        // kinds are told apart before anything is deleted.
        std::vector<ZUB::IPersistent*> paths, others;
        for (ZUB::IPersistent* p : m_Objects)
            (dynamic_cast<ZOK::GeometricPath*>(p) ? paths : others).push_back(p);
        for (ZUB::IPersistent* p : paths)
            delete p;
        for (ZUB::IPersistent* p : others)
            delete p;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetRefCount() const override { return 1; }

    ZUB::ErrorCategory PersistObject(ZUB::RCPtr<ZUB::IPersistentRC>&) override
    {
        return ZUB::SetError(ZUB::g_szPersistError, "no counted objects here");
    }
    ZUB::ErrorCategory PersistPointer(ZUB::IPersistent*& pObject) override
    {
        pObject = nullptr;
        uint32_t nTag = 0;
        if (auto err = m_pInner->PersistUInt32(nTag))
            return err;
        if (nTag == ZUB::kPersistTagNull)
            return nullptr;
        if (nTag == ZUB::kPersistTagRefPlain) {
            uint32_t nIndex = 0;
            if (auto err = m_pInner->PersistUInt32(nIndex))
                return err;
            if (nIndex >= m_Objects.size())
                return ZUB::SetError(ZUB::g_szPersistError, "reference past the objects read");
            pObject = m_Objects[nIndex];
            return nullptr;
        }
        if ((nTag != ZOK::GeometricPath::kClassTag && nTag != ZOK::GeometricPathfinder::kClassTag) ||
            m_nNesting >= 16)
            return ZUB::SetError(ZUB::g_szPersistError, "refused record");
        pObject = ZUB::CPersistFactory::Get()->Create(nTag);
        if (!pObject)
            return ZUB::SetError(ZUB::g_szPersistError, "unknown tag");
        m_Objects.push_back(pObject);
        ++m_nNesting;
        auto err = pObject->Persist(this);
        --m_nNesting;
        return err;
    }
    ZUB::ErrorCategory PersistFloat(float& v) override { return m_pInner->PersistFloat(v); }
    ZUB::ErrorCategory PersistInt32(int32_t& v) override { return m_pInner->PersistInt32(v); }
    ZUB::ErrorCategory PersistInt16(int16_t& v) override { return m_pInner->PersistInt16(v); }
    ZUB::ErrorCategory PersistInt8(int8_t& v) override { return m_pInner->PersistInt8(v); }
    ZUB::ErrorCategory PersistUInt32(uint32_t& v) override { return m_pInner->PersistUInt32(v); }
    ZUB::ErrorCategory PersistUInt16(uint16_t& v) override { return m_pInner->PersistUInt16(v); }
    ZUB::ErrorCategory PersistUInt8(uint8_t& v) override { return m_pInner->PersistUInt8(v); }
    ZUB::ErrorCategory PersistBool(bool& v) override { return m_pInner->PersistBool(v); }
    ZUB::ErrorCategory PersistBytes(void* p, uint32_t n) override { return m_pInner->PersistBytes(p, n); }
    ZUB::ErrorCategory Label(const char*) override { return nullptr; }
    bool IsWriting() override { return false; }
    uint64_t GetBytesLeft() override { return m_pInner->GetBytesLeft(); }

private:
    ZUB::IPersistStream* m_pInner;
    std::vector<ZUB::IPersistent*> m_Objects;
    int m_nNesting = 0;
};

std::vector<uint8_t> Write(ZUB::IPersistent* pTop)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        if (pStream->PersistPointer(pTop))
            std::abort();
    }
    std::vector<uint8_t> bytes(pBlock->GetSize());
    if (!bytes.empty())
        pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Reads the bytes; the path read (owned by the reader), or null.
ZOK::GeometricPath* Read(const uint8_t* pData, size_t nSize, PathReader*& pReader, ZUB::RCPtr<ZUB::CStreamPSRead>& pInner)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), static_cast<uint32_t>(nSize)))
        return nullptr;
    ZUB::RCPtr<ZUB::IReadStream> pRead;
    if (ZUB::CreateReadBlockStream(pRead, pBlock))
        return nullptr;
    pInner = new ZUB::CStreamPSRead(pRead);
    pReader = new PathReader(pInner.Get());
    ZUB::IPersistent* pTop = nullptr;
    if (pReader->PersistPointer(pTop))
        return nullptr;
    return dynamic_cast<ZOK::GeometricPath*>(pTop);
}

void WriteSeeds(const std::string& folder)
{
    ZOK::GeometricPathfinder pathfinder;
    ZOK::PathQuery query;
    query.m_nStepLength = 100;
    query.m_nStepTime = 700;
    const ZUB::Point dest(400, 400);
    ZOK::GeometricPath path(&pathfinder, query, &dest, &dest + 1,
                            {ZUB::Point(400, 400), ZUB::Point(400, 0, 30), ZUB::Point(0, 0)});
    const std::vector<uint8_t> bytes = Write(&path);
    std::ofstream(folder + "/path", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* szFolder = std::getenv("VELLORA_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(szFolder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    PathReader* pReader = nullptr;
    ZUB::RCPtr<ZUB::CStreamPSRead> pInner;
    ZOK::GeometricPath* pPath = Read(pData, nSize, pReader, pInner);
    if (pPath) {
        const std::vector<uint8_t> first = Write(pPath);
        PathReader* pSecondReader = nullptr;
        ZUB::RCPtr<ZUB::CStreamPSRead> pSecondInner;
        ZOK::GeometricPath* pSecond = Read(first.data(), first.size(), pSecondReader, pSecondInner);
        if (!pSecond || Write(pSecond) != first)
            std::abort();
        delete pSecondReader;
    }
    delete pReader;
    return 0;
}
