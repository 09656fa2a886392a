// A block pool and the pack inside it, opened from arbitrary bytes: the whole
// tree is walked, as deep and as wide as it goes, and every file read; then
// a file is written and deleted again. Nothing may crash, leak, hang or
// allocate without bound, whatever the bytes say: a pack whose folders are
// reached more than once or nest without end must be refused, not walked.
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;

// Depth first, with a stack of its own so that the walker never limits the
// depth; the budget only stops a runaway walk (an input of 1 MiB holds far
// fewer entries), which the fuzzer then reports as slow.
void Walk(ZUB::IFileSystem* pPack)
{
    long nBudget = 10000000;
    std::vector<std::string> folders{""};
    while (!folders.empty() && nBudget > 0) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        RCPtr<ZUB::FS::IEnum> e;
        if (pPack->CreateEnum(e, folder.c_str()))
            continue;
        std::vector<std::string> files;
        for (; e->IsValid() && nBudget > 0; e->Next(), --nBudget)
            (e->GetAttributes() & ZUB::FS::faDirectory ? folders : files).push_back(e->GetPath());
        e.Reset();
        for (const std::string& path : files) {
            RCPtr<IBlock> b;
            if (pPack->Open(b, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead))
                continue;
            std::vector<uint8_t> data(b->GetSize());
            if (!data.empty())
                b->Read(0, data.data(), uint32_t(data.size()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    RCPtr<IBlock> pMem;
    ZUB::CreateMemBlock(pMem, 256);
    pMem->SetSize(uint32_t(nSize));
    if (nSize)
        pMem->Write(0, pData, uint32_t(nSize));
    RCPtr<ZUB::IPool> pPool;
    if (ZUB::OpenBlockPool(pPool, pMem))
        return 0;
    RCPtr<ZUB::IFileSystem> pPack;
    ZUB::CreatePackFS(pPack, pPool);
    Walk(pPack.Get());

    RCPtr<IBlock> b;
    if (!pPack->CreateFolder("fuzz/dir") && !pPack->Open(b, "fuzz/dir/new", ZUB::FS::ofWrite | ZUB::FS::ofCreate)) {
        if (!b->SetSize(3000))
            b->Write(0, pData, uint32_t(nSize < 3000 ? nSize : 3000));
        b.Reset();
        pPack->Flush();
        pPack->Delete("fuzz/dir/new");
    }
    pPack->Flush();
    return 0;
}
