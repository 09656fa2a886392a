// hpk: a thin command line over the pack classes.
//
//   hpk create  <pack> <folder> [--codec zlib|lzss|lzis]
//   hpk add     <pack> <file-or-folder> [<path in pack>] [--codec ...]
//   hpk list    <pack>
//   hpk extract <pack> <folder> [--raw]
//   hpk delete  <pack> <path in pack>
//
// With --codec every file is stored page-compressed with that codec, as
// the engine reads it through its decompressing layer. extract decodes
// page-compressed files unless --raw is given.
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPageCompress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ZUB::ErrorCategory;
using ZUB::IBlock;
using ZUB::RCPtr;
namespace FS = ZUB::FS;
namespace fs = std::filesystem;

using Factory = ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);

struct Codec {
    const char* szName;
    uint32_t nSignature;
    Factory create;
    Factory open;
};

const Codec kCodecs[] = {
    {"zlib", ZUB::CZlibBlock::kSignature, ZUB::CreateZlibBlock, ZUB::OpenZlibBlock},
    {"lzss", ZUB::CLZSSBlock::kSignature, ZUB::CreateLZSSBlock, ZUB::OpenLZSSBlock},
    {"lzis", ZUB::CLZISBlock::kSignature, ZUB::CreateLZISBlock, ZUB::OpenLZISBlock},
};

int Fail(const char* szWhat)
{
    const char* szDetail = ZUB::GetLastErrorText();
    fprintf(stderr, "hpk: %s: %s\n", szWhat, szDetail ? szDetail : "failed");
    return 1;
}

int Usage()
{
    fprintf(stderr, "usage:\n"
                    "  hpk create  <pack> <folder> [--codec zlib|lzss|lzis]\n"
                    "  hpk add     <pack> <file-or-folder> [<path in pack>] [--codec zlib|lzss|lzis]\n"
                    "  hpk list    <pack>\n"
                    "  hpk extract <pack> <folder> [--raw]\n"
                    "  hpk delete  <pack> <path in pack>\n");
    return 2;
}

// The pack file of the machine, opened through the native file system.
struct PackFile {
    RCPtr<ZUB::IFileSystem> m_pNative;
    RCPtr<IBlock> m_pFile;
    RCPtr<ZUB::IPool> m_pPool;
    RCPtr<ZUB::IFileSystem> m_pPack;

    ErrorCategory Open(const std::string& path, bool bNew, bool bWrite)
    {
        if (ErrorCategory err = ZUB::CreateNativeFS(m_pNative))
            return err;
        std::string abs = fs::absolute(path).lexically_normal().string();
        uint32_t nFlags = FS::ofRead | (bWrite ? FS::ofWrite : FS::ofShareRead) | (bNew ? FS::ofCreate | FS::ofTruncate : 0);
        if (ErrorCategory err = m_pNative->Open(m_pFile, abs.c_str(), nFlags))
            return err;
        ErrorCategory err = bNew ? ZUB::CreateBlockPool(m_pPool, m_pFile) : ZUB::OpenBlockPool(m_pPool, m_pFile);
        if (err)
            return err;
        return ZUB::CreatePackFS(m_pPack, m_pPool);
    }

    ErrorCategory Close()
    {
        ErrorCategory err = m_pPack ? m_pPack->Flush() : nullptr;
        m_pPack.Reset();
        m_pPool.Reset();
        if (!err && m_pFile)
            err = m_pFile->Flush();
        m_pFile.Reset();
        return err;
    }
};

std::vector<uint8_t> ReadNative(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ErrorCategory PutFile(ZUB::IFileSystem* pPack, const std::string& path, const std::vector<uint8_t>& data,
                      const Codec* pCodec)
{
    size_t nSlash = path.rfind('/');
    if (nSlash != std::string::npos)
        if (ErrorCategory err = pPack->CreateFolder(path.substr(0, nSlash).c_str()))
            return err;
    RCPtr<IBlock> pBlock;
    if (ErrorCategory err = pPack->Open(pBlock, path.c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate))
        return err;
    if (pCodec) {
        RCPtr<IBlock> pCompressed;
        if (ErrorCategory err = pCodec->create(pCompressed, pBlock))
            return err;
        pBlock = pCompressed;
    }
    if (data.size() > 0xFFFFFFFFu)
        return ZUB::SetError(ZUB::g_szFileSystemError, "%s is larger than 4 GB", path.c_str());
    if (ErrorCategory err = pBlock->SetSize(uint32_t(data.size())))
        return err;
    if (!data.empty())
        if (ErrorCategory err = pBlock->Write(0, data.data(), uint32_t(data.size())))
            return err;
    return pBlock->Flush();
}

// Adds a file, or every file below a folder, under the given pack path.
int AddTree(ZUB::IFileSystem* pPack, const fs::path& source, const std::string& target, const Codec* pCodec)
{
    std::vector<std::pair<fs::path, std::string>> files;
    if (fs::is_directory(source)) {
        for (const auto& e : fs::recursive_directory_iterator(source)) {
            if (!e.is_regular_file())
                continue;
            std::string rel = fs::relative(e.path(), source).generic_string();
            files.emplace_back(e.path(), target.empty() ? rel : target + "/" + rel);
        }
    } else if (fs::is_regular_file(source)) {
        files.emplace_back(source, target.empty() ? source.filename().string() : target);
    } else {
        fprintf(stderr, "hpk: %s: no such file or folder\n", source.string().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [native, path] : files)
        if (PutFile(pPack, path, ReadNative(native), pCodec))
            return Fail(path.c_str());
    return 0;
}

// Calls fn(path, attributes) for every entry below the folder, depth first.
template <class Fn>
ErrorCategory Walk(ZUB::IFileSystem* pPack, const std::string& folder, Fn fn)
{
    RCPtr<FS::IEnum> e;
    if (ErrorCategory err = pPack->CreateEnum(e, folder.c_str()))
        return err;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (; e->IsValid(); e->Next())
        entries.emplace_back(e->GetPath(), e->GetAttributes());
    e.Reset();
    for (const auto& [path, attr] : entries) {
        if (ErrorCategory err = fn(path, attr))
            return err;
        if (attr & FS::faDirectory)
            if (ErrorCategory err = Walk(pPack, path, fn))
                return err;
    }
    return nullptr;
}

// The codec whose signature begins the block, or null.
const Codec* StoredCodec(IBlock* pBlock)
{
    uint8_t sig[4];
    if (pBlock->GetSize() < 4 || pBlock->Read(0, sig, 4))
        return nullptr;
    uint32_t n = ZUB::GetLE32(sig);
    for (const Codec& c : kCodecs)
        if (c.nSignature == n)
            return &c;
    return nullptr;
}

int List(ZUB::IFileSystem* pPack)
{
    ErrorCategory err = Walk(pPack, "", [&](const std::string& path, uint32_t attr) -> ErrorCategory {
        if (attr & FS::faDirectory) {
            printf("%-10s %10s  %s/\n", "folder", "", path.c_str());
            return nullptr;
        }
        RCPtr<IBlock> b;
        if (ErrorCategory e = pPack->Open(b, path.c_str(), FS::ofRead | FS::ofShareRead))
            return e;
        const Codec* pCodec = StoredCodec(b.Get());
        uint32_t nStored = b->GetSize();
        if (pCodec) {
            RCPtr<IBlock> d;
            if (pCodec->open(d, b))
                printf("%-10s %10u  %s (damaged)\n", pCodec->szName, nStored, path.c_str());
            else
                printf("%-10s %10u  %s (%u bytes)\n", pCodec->szName, nStored, path.c_str(), d->GetSize());
        } else {
            printf("%-10s %10u  %s\n", "file", nStored, path.c_str());
        }
        return nullptr;
    });
    return err ? Fail("list") : 0;
}

// The pack path as a path below dest. Names come from the pack file: an
// empty, "." or ".." component, or a backslash, could lead outside dest and
// is refused.
ErrorCategory OutputPath(const fs::path& dest, const std::string& path, fs::path& out)
{
    out = dest;
    size_t nStart = 0;
    for (;;) {
        size_t nEnd = path.find('/', nStart);
        std::string name = path.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos)
            return ZUB::SetError(ZUB::g_szInvalidFormat, "unsafe name in pack: %s", path.c_str());
        out /= name;
        if (nEnd == std::string::npos)
            return nullptr;
        nStart = nEnd + 1;
    }
}

int Extract(ZUB::IFileSystem* pPack, const fs::path& dest, bool bRaw)
{
    ErrorCategory err = Walk(pPack, "", [&](const std::string& path, uint32_t attr) -> ErrorCategory {
        fs::path out;
        if (ErrorCategory e = OutputPath(dest, path, out))
            return e;
        if (attr & FS::faDirectory) {
            fs::create_directories(out);
            return nullptr;
        }
        RCPtr<IBlock> b;
        if (ErrorCategory e = pPack->Open(b, path.c_str(), FS::ofRead | FS::ofShareRead))
            return e;
        const Codec* pCodec = bRaw ? nullptr : StoredCodec(b.Get());
        if (pCodec) {
            RCPtr<IBlock> d;
            if (ErrorCategory e = pCodec->open(d, b))
                return e;
            b = d;
        }
        std::vector<char> data(b->GetSize());
        if (!data.empty())
            if (ErrorCategory e = b->Read(0, data.data(), uint32_t(data.size())))
                return e;
        fs::create_directories(out.parent_path());
        std::ofstream o(out, std::ios::binary);
        o.write(data.data(), std::streamsize(data.size()));
        if (!o)
            return ZUB::SetError(ZUB::g_szFileSystemError, "cannot write %s", out.string().c_str());
        return nullptr;
    });
    return err ? Fail("extract") : 0;
}

ErrorCategory DeleteTree(ZUB::IFileSystem* pPack, const std::string& path)
{
    uint32_t nAttr = 0;
    if (ErrorCategory err = pPack->GetAttributes(nAttr, path.c_str()))
        return err;
    if (nAttr & FS::faDirectory) {
        std::vector<std::string> children;
        RCPtr<FS::IEnum> e;
        if (ErrorCategory err = pPack->CreateEnum(e, path.c_str()))
            return err;
        for (; e->IsValid(); e->Next())
            children.push_back(e->GetPath());
        e.Reset();
        for (const std::string& c : children)
            if (ErrorCategory err = DeleteTree(pPack, c))
                return err;
    }
    return pPack->Delete(path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    const Codec* pCodec = nullptr;
    bool bRaw = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--raw")) {
            bRaw = true;
        } else if (!strcmp(argv[i], "--codec") && i + 1 < argc) {
            const char* szName = argv[++i];
            for (const Codec& c : kCodecs)
                if (!strcmp(c.szName, szName))
                    pCodec = &c;
            if (!pCodec) {
                fprintf(stderr, "hpk: unknown codec %s\n", szName);
                return 2;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 2)
        return Usage();
    const std::string& cmd = args[0];
    PackFile pack;
    int nResult;
    if (cmd == "create" && args.size() == 3) {
        if (pack.Open(args[1], true, true))
            return Fail(args[1].c_str());
        nResult = AddTree(pack.m_pPack.Get(), args[2], "", pCodec);
    } else if (cmd == "add" && (args.size() == 3 || args.size() == 4)) {
        if (pack.Open(args[1], false, true))
            return Fail(args[1].c_str());
        nResult = AddTree(pack.m_pPack.Get(), args[2], args.size() == 4 ? args[3] : "", pCodec);
    } else if (cmd == "list" && args.size() == 2) {
        if (pack.Open(args[1], false, false))
            return Fail(args[1].c_str());
        nResult = List(pack.m_pPack.Get());
    } else if (cmd == "extract" && args.size() == 3) {
        if (pack.Open(args[1], false, false))
            return Fail(args[1].c_str());
        nResult = Extract(pack.m_pPack.Get(), args[2], bRaw);
    } else if (cmd == "delete" && args.size() == 3) {
        if (pack.Open(args[1], false, true))
            return Fail(args[1].c_str());
        nResult = DeleteTree(pack.m_pPack.Get(), args[2]) ? Fail(args[2].c_str()) : 0;
    } else {
        return Usage();
    }
    if (ErrorCategory err = pack.Close()) {
        (void)err;
        return Fail("writing the pack");
    }
    return nResult;
}
