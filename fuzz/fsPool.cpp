// A block pool and the pack inside it, opened from arbitrary bytes: the tree
// is walked and every file read, then a file is written and deleted again.
// Nothing may crash, leak, hang or allocate without bound, whatever the
// bytes say.
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;

void Walk(ZUB::IFileSystem* pPack, const std::string& folder, int nDepth, int& nBudget)
{
    RCPtr<ZUB::FS::IEnum> e;
    if (nDepth > 12 || pPack->CreateEnum(e, folder.c_str()))
        return;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (; e->IsValid() && nBudget > 0; e->Next(), --nBudget)
        entries.emplace_back(e->GetPath(), e->GetAttributes());
    e.Reset();
    for (const auto& [path, attr] : entries) {
        if (attr & ZUB::FS::faDirectory) {
            Walk(pPack, path, nDepth + 1, nBudget);
            continue;
        }
        RCPtr<IBlock> b;
        if (pPack->Open(b, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead))
            continue;
        std::vector<uint8_t> data(b->GetSize());
        if (!data.empty())
            b->Read(0, data.data(), uint32_t(data.size()));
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
    int nBudget = 2000;
    Walk(pPack.Get(), "", 0, nBudget);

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
