// hpk: a thin command line over the pack classes.
//
//   hpk create  <pack> <file-or-folder> [--codec zlib|lzss|lzis] [--rename-case]
//   hpk add     <pack> <file-or-folder> [<path in pack>] [--codec ...] [--rename-case]
//   hpk list    <pack>
//   hpk extract <pack> <folder> [--raw]
//   hpk delete  <pack> <path in pack>
//
// By default files are stored as they are; with --codec every file is
// stored page-compressed with that codec, as the engine reads it through
// its decompressing layer. extract decodes page-compressed files unless
// --raw is given. A pack stored inside a codec block (a saved game) is read
// through that codec by list and extract.
//
// Names in a pack are found without regard to case, so two files whose
// paths differ only by case would become one entry and one file's content
// would be lost: create and add refuse them, naming both, unless
// --rename-case is given, which stores each later one as "name~2.ext",
// "name~3.ext" ... and says so.
//
// A pack is never changed in place: create, add and delete check their
// inputs first, then build the new pack in a temporary file beside it and
// rename that over the pack only when it is complete, so a failure leaves
// the old pack as it was.
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPageCompress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// Prints "hpk: <what>" and the engine's detail, if any; exit status 1.
int Fail(const std::string& what)
{
    const char* szDetail = ZUB::GetLastErrorText();
    if (szDetail && *szDetail)
        fprintf(stderr, "hpk: %s (%s)\n", what.c_str(), szDetail);
    else
        fprintf(stderr, "hpk: %s\n", what.c_str());
    return 1;
}

int Usage()
{
    fprintf(stderr, "usage:\n"
                    "  hpk create  <pack> <file-or-folder> [--codec zlib|lzss|lzis] [--rename-case]\n"
                    "  hpk add     <pack> <file-or-folder> [<path in pack>] [--codec zlib|lzss|lzis] [--rename-case]\n"
                    "  hpk list    <pack>\n"
                    "  hpk extract <pack> <folder> [--raw]\n"
                    "  hpk delete  <pack> <path in pack>\n"
                    "Files are stored as they are unless --codec names a compression. Names that differ\n"
                    "only by case are refused unless --rename-case renames the later ones.\n");
    return 2;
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

// A pack file of the machine, opened through the native file system; a
// pack stored inside a codec block is opened through that codec.
struct PackFile {
    RCPtr<ZUB::IFileSystem> m_pNative;
    RCPtr<IBlock> m_pFile;
    RCPtr<IBlock> m_pCodecBlock;
    RCPtr<ZUB::IPool> m_pPool;
    RCPtr<ZUB::IFileSystem> m_pPack;
    const Codec* m_pWrapper = nullptr;

    // Opens the file at the native path; bNew writes a new empty pack into
    // it. The error is said on standard error; false then.
    bool Open(const std::string& path, bool bNew, bool bWrite)
    {
        if (ZUB::CreateNativeFS(m_pNative)) {
            Fail("the native file system cannot be made");
            return false;
        }
        const std::string abs = fs::absolute(path).lexically_normal().string();
        const uint32_t nFlags = FS::ofRead | (bWrite ? FS::ofWrite : FS::ofShareRead);
        if (m_pNative->Open(m_pFile, abs.c_str(), nFlags)) {
            Fail("cannot open " + path);
            return false;
        }
        if (bNew) {
            if (ZUB::CreateBlockPool(m_pPool, m_pFile) || ZUB::CreatePackFS(m_pPack, m_pPool)) {
                Fail("cannot write a pack into " + path);
                return false;
            }
            return true;
        }
        RCPtr<IBlock> pStore = m_pFile;
        m_pWrapper = StoredCodec(m_pFile.Get());
        if (m_pWrapper) {
            if (m_pWrapper->open(m_pCodecBlock, m_pFile)) {
                Fail(std::string("not a pack file: ") + path + ": its " + m_pWrapper->szName + " block is damaged");
                return false;
            }
            pStore = m_pCodecBlock;
        }
        if (ZUB::OpenBlockPool(m_pPool, pStore) || ZUB::CreatePackFS(m_pPack, m_pPool)) {
            Fail("not a pack file: " + path);
            return false;
        }
        return true;
    }

    ErrorCategory Close()
    {
        ErrorCategory err = m_pPack ? m_pPack->Flush() : nullptr;
        m_pPack.Reset();
        m_pPool.Reset();
        if (!err && m_pCodecBlock)
            err = m_pCodecBlock->Flush();
        m_pCodecBlock.Reset();
        if (!err && m_pFile)
            err = m_pFile->Flush();
        m_pFile.Reset();
        return err;
    }
};

// The new content of a pack is built in a temporary file beside it and
// renamed over the pack when complete; until then the pack is untouched.
class PackUpdate {
public:
    ~PackUpdate()
    {
        if (!m_Temp.empty())
            unlink(m_Temp.c_str());
    }

    // Makes the temporary file: a copy of the pack when bCopy, else empty.
    bool Begin(const std::string& pack, bool bCopy)
    {
        m_Pack = pack;
        const fs::path target = fs::absolute(pack);
        const std::string name = std::string(1, '.').append(target.filename().string()).append(".XXXXXX");
        std::string pattern = (target.parent_path() / name).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            fprintf(stderr, "hpk: cannot create %s: %s\n", pack.c_str(), strerror(errno));
            return false;
        }
        close(fd);
        m_Temp = pattern;
        // The finished pack keeps the old one's permissions, or those a new
        // file gets.
        struct stat st;
        mode_t nMode;
        if (stat(pack.c_str(), &st) == 0) {
            nMode = st.st_mode & 07777;
        } else {
            const mode_t nMask = umask(0);
            umask(nMask);
            nMode = 0666 & ~nMask;
        }
        chmod(m_Temp.c_str(), nMode);
        if (bCopy) {
            std::error_code ec;
            fs::copy_file(pack, m_Temp, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                fprintf(stderr, "hpk: cannot copy %s: %s\n", pack.c_str(), ec.message().c_str());
                return false;
            }
        }
        return true;
    }

    const std::string& Temp() const { return m_Temp; }

    // Puts the finished file in the pack's place.
    bool Commit()
    {
        if (rename(m_Temp.c_str(), m_Pack.c_str()) != 0) {
            fprintf(stderr, "hpk: cannot replace %s: %s\n", m_Pack.c_str(), strerror(errno));
            return false;
        }
        m_Temp.clear();
        return true;
    }

private:
    std::string m_Pack;
    std::string m_Temp;
};

bool ReadNative(const fs::path& p, std::vector<uint8_t>& data)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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

using FileList = std::vector<std::pair<fs::path, std::string>>;

// The files to add: a file, or every file below a folder, with their pack
// paths below target. False, said on standard error, when the source is
// missing or cannot be listed.
bool CollectFiles(const fs::path& source, const std::string& target, FileList& files)
{
    std::error_code ec;
    if (fs::is_directory(source, ec)) {
        fs::recursive_directory_iterator it(source, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            std::string rel = fs::relative(it->path(), source, ec).generic_string();
            files.emplace_back(it->path(), target.empty() ? rel : target + "/" + rel);
        }
        if (ec) {
            fprintf(stderr, "hpk: cannot read the folder %s: %s\n", source.string().c_str(), ec.message().c_str());
            return false;
        }
    } else if (fs::is_regular_file(source, ec)) {
        files.emplace_back(source, target.empty() ? source.filename().string() : target);
    } else {
        fprintf(stderr, "hpk: %s: no such file or folder\n", source.string().c_str());
        return false;
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return true;
}

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name with "~n" before its extension (the last dot of the last
// component).
std::string NumberedName(const std::string& path, int n)
{
    const size_t nSlash = path.rfind('/');
    const size_t nDot = path.rfind('.');
    const size_t nAt = nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash + 1) ? nDot
                                                                                                       : path.size();
    return path.substr(0, nAt) + "~" + std::to_string(n) + path.substr(nAt);
}

// Finds files whose pack paths differ only by case, among themselves and
// from the files already in the pack (a file of exactly the same path
// replaces the pack's). Without bRename the first such pair is said and
// false returned; with it each later one gets a free numbered name.
bool CheckCaseCollisions(FileList& files, const std::vector<std::string>& existing, bool bRename)
{
    std::map<std::string, std::string> taken; // lower-case path -> path as stored
    for (const std::string& path : existing)
        taken.emplace(LowerCase(path), path);
    for (auto& [native, path] : files) {
        auto it = taken.find(LowerCase(path));
        if (it == taken.end() || it->second == path) {
            taken[LowerCase(path)] = path;
            continue;
        }
        if (!bRename) {
            fprintf(stderr,
                    "hpk: \"%s\" and \"%s\" differ only by case; a pack finds names without regard to case and "
                    "would keep one of them (rename one, or give --rename-case)\n",
                    it->second.c_str(), path.c_str());
            return false;
        }
        std::string renamed;
        for (int n = 2; taken.count(LowerCase(renamed = NumberedName(path, n))); ++n) {
        }
        fprintf(stderr, "hpk: \"%s\" is stored as \"%s\": \"%s\" differs from it only by case\n", path.c_str(),
                renamed.c_str(), it->second.c_str());
        path = renamed;
        taken[LowerCase(path)] = path;
    }
    return true;
}

int AddFiles(ZUB::IFileSystem* pPack, const FileList& files, const Codec* pCodec)
{
    std::vector<uint8_t> data;
    for (const auto& [native, path] : files) {
        if (!ReadNative(native, data)) {
            fprintf(stderr, "hpk: cannot read %s: %s\n", native.string().c_str(), strerror(errno));
            return 1;
        }
        if (PutFile(pPack, path, data, pCodec))
            return Fail("cannot store " + path + " in the pack");
    }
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
    return err ? Fail("cannot list the pack") : 0;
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
    std::string unwritable;
    ErrorCategory err = Walk(pPack, "", [&](const std::string& path, uint32_t attr) -> ErrorCategory {
        fs::path out;
        if (ErrorCategory e = OutputPath(dest, path, out))
            return e;
        std::error_code ec;
        if (attr & FS::faDirectory) {
            fs::create_directories(out, ec);
            if (ec) {
                unwritable = out.string() + ": " + ec.message();
                return ZUB::g_szFileSystemError;
            }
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
        fs::create_directories(out.parent_path(), ec);
        std::ofstream o;
        if (!ec)
            o.open(out, std::ios::binary);
        if (ec || !o) {
            unwritable = out.string() + ": " + (ec ? ec.message() : std::string(strerror(errno)));
            return ZUB::g_szFileSystemError;
        }
        o.write(data.data(), std::streamsize(data.size()));
        o.close();
        if (!o) {
            unwritable = out.string() + ": " + strerror(errno);
            return ZUB::g_szFileSystemError;
        }
        return nullptr;
    });
    if (!unwritable.empty()) {
        fprintf(stderr, "hpk: cannot write %s\n", unwritable.c_str());
        return 1;
    }
    return err ? Fail("cannot extract the pack") : 0;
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
    bool bRenameCase = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--raw")) {
            bRaw = true;
        } else if (!strcmp(argv[i], "--rename-case")) {
            bRenameCase = true;
        } else if (!strcmp(argv[i], "--codec") && i + 1 < argc) {
            const char* szName = argv[++i];
            for (const Codec& c : kCodecs)
                if (!strcmp(c.szName, szName))
                    pCodec = &c;
            if (!pCodec) {
                fprintf(stderr, "hpk: unknown codec %s (zlib, lzss or lzis)\n", szName);
                return 2;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 2)
        return Usage();
    const std::string& cmd = args[0];
    const std::string& packPath = args[1];
    const bool bCreate = cmd == "create" && args.size() == 3;
    const bool bAdd = cmd == "add" && (args.size() == 3 || args.size() == 4);
    const bool bDelete = cmd == "delete" && args.size() == 3;
    const bool bList = cmd == "list" && args.size() == 2;
    const bool bExtract = cmd == "extract" && args.size() == 3;
    if (!bCreate && !bAdd && !bDelete && !bList && !bExtract)
        return Usage();

    std::error_code ec;
    if (!bCreate && !fs::is_regular_file(packPath, ec)) {
        fprintf(stderr, "hpk: no such pack file: %s\n", packPath.c_str());
        return 1;
    }
    PackFile pack;
    if (bList || bExtract) {
        if (!pack.Open(packPath, false, false))
            return 1;
        if (bList && pack.m_pWrapper)
            printf("pack stored in a %s block\n", pack.m_pWrapper->szName);
        const int nResult = bList ? List(pack.m_pPack.Get()) : Extract(pack.m_pPack.Get(), args[2], bRaw);
        pack.Close();
        return nResult;
    }

    // Changes: inputs first, then a new pack beside the old one.
    FileList files;
    if ((bCreate || bAdd) && !CollectFiles(args[2], bAdd && args.size() == 4 ? args[3] : "", files))
        return 1;
    PackUpdate update;
    if (!update.Begin(packPath, !bCreate) || !pack.Open(update.Temp(), bCreate, true))
        return 1;
    if (bCreate || bAdd) {
        std::vector<std::string> existing;
        if (bAdd && Walk(pack.m_pPack.Get(), "", [&](const std::string& path, uint32_t attr) -> ErrorCategory {
                if (!(attr & FS::faDirectory))
                    existing.push_back(path);
                return nullptr;
            }))
            return Fail("cannot list the pack " + packPath);
        if (!CheckCaseCollisions(files, existing, bRenameCase))
            return 1;
    }
    int nResult;
    if (bDelete)
        nResult = DeleteTree(pack.m_pPack.Get(), args[2]) ? Fail(args[2] + ": cannot be deleted from the pack") : 0;
    else
        nResult = AddFiles(pack.m_pPack.Get(), files, pCodec);
    if (pack.Close() && nResult == 0)
        nResult = Fail("cannot write the pack " + packPath);
    if (nResult == 0 && !update.Commit())
        nResult = 1;
    return nResult;
}
