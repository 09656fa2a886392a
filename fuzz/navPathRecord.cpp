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
#include "fuzzAllowListReader.h"

namespace {

// The reader with an allow-list of the two tags: plain records only.
bool IsPathTag(uint32_t nTag)
{
    return nTag == ZOK::GeometricPath::kClassTag || nTag == ZOK::GeometricPathfinder::kClassTag;
}

class PathReader : public fuzz::AllowListReader {
public:
    explicit PathReader(ZUB::IPersistStream* pInner) : AllowListReader(pInner, IsPathTag, 16) {}
    ~PathReader() override
    {
        // Paths before pathfinders: a path may still name its owner. The
        // kinds are told apart before anything is deleted.
        std::vector<ZUB::IPersistent*> paths, others;
        for (ZUB::IPersistent* p : GetObjects())
            (dynamic_cast<ZOK::GeometricPath*>(p) ? paths : others).push_back(p);
        for (ZUB::IPersistent* p : paths)
            delete p;
        for (ZUB::IPersistent* p : others)
            delete p;
    }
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
