/*
 * Wraps a file system and measures what passes through it: opens, existence checks, enumerations
 * and reads are counted, and opens and reads are also logged. Opening a file yields a wrapper
 * block that times each read and reports it to the file system that made it. The counters and the
 * log then feed three texts: a summary, the raw log and a list of files by first read.
 */
#include "ZUB/fs/fsStats.h"

#include "ZUB/fs/fsForwardInternal.h"

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

namespace ZUB {

namespace {

// Guards the access logs and reports of all statistics file systems.
Platform::CriticalSection s_Lock;

// Counter ticks (nanoseconds) and a millisecond tick count.
constexpr uint64_t kCounterFrequency = 1000000000;

uint64_t ReadCounter()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Wraps about every 49.7 days; the unsigned difference of two ticks stays right across one wrap.
uint32_t GetTick()
{
    return static_cast<uint32_t>(ReadCounter() / 1000000);
}

// The unit changes at 1024: 1023 gives "1023 KB", 1536 gives "1.50 MB".
void AppendSize(std::string& out, uint32_t nKilobytes)
{
    std::string text;
    if (nKilobytes < 1024)
        FormatString(text, "%d KB", static_cast<int>(nKilobytes));
    else
        FormatString(text, "%.02f MB", nKilobytes / 1024.0);
    out += text;
}

enum : uint32_t { kRead = 1, kOpen = 2 };

struct LogEntry {
    uint32_t m_nKind;
    std::string m_Path;
    uint32_t m_nOffset;
    uint32_t m_nLength;
    uint32_t m_nBlockSize;
    uint32_t m_nTick;
    uint64_t m_nDuration;
};

class CStatFS;

// Measures reads; the memory of the wrapped block is not handed out.
class CStatBlock : public CForwardBlock {
public:
    CStatBlock(RCPtr<IBlock> pBlock, const char* szPath, CStatFS* pOwner);

    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
    // A caller reading through a raw pointer would bypass Read and go unmeasured.
    void* GetMemory() override { return nullptr; }

private:
    std::string m_Path;
    // Holds a reference so that the file system outlives its open blocks, which report to it after
    // each successful read.
    RCPtr<IStatFS> m_pOwner;
};

class CStatFS : public TForwardFS<IStatFS> {
public:
    explicit CStatFS(RCPtr<IFileSystem> pBase) : TForwardFS(std::move(pBase)) { m_nResetTick = GetTick(); }

    void AddRead(const char* szPath, uint32_t nOffset, uint32_t nLength, uint32_t nBlockSize, uint32_t nTick,
                 uint64_t nDuration)
    {
        // Each read is rounded down to whole kilobytes before it is added: 2047 bytes count as 1,
        // 1000 bytes as 0.
        m_nKilobytes += nLength / 1024;
        m_nReads += 1;
        m_nReadTime += nDuration;
        Platform::CSLock lock(s_Lock);
        m_Log.push_back({kRead, szPath, nOffset, nLength, nBlockSize, nTick, nDuration});
    }

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        {
            Platform::CSLock lock(s_Lock);
            // Logged before the base is asked, so failed opens appear in the log and in the count
            // too.
            m_Log.push_back({kOpen, szPath ? szPath : "", 0, 0, 0, GetTick(), 0});
        }
        m_nOpens += 1;
        RCPtr<IBlock> pBlock;
        if (ErrorCategory e = m_pBase->Open(pBlock, szPath, nFlags))
            return e;
        pOut = new CStatBlock(std::move(pBlock), szPath, this);
        return nullptr;
    }

    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override
    {
        m_nEnums += 1;
        return m_pBase->CreateEnum(pOut, szFolder);
    }

    bool Exists(const char* szPath) override
    {
        m_nExists += 1;
        return m_pBase->Exists(szPath);
    }

    std::string GetReport() override
    {
        Platform::CSLock lock(s_Lock);
        const uint32_t nKilobytes = m_nKilobytes;
        const uint32_t nReads = m_nReads;
        const uint64_t nMilliseconds = m_nReadTime * 1000 / kCounterFrequency;
        // A read is whole when its length equals the block's size noted just after that read; the
        // offset is not compared.
        uint32_t nWhole = 0;
        for (const LogEntry& entry : m_Log)
            if (entry.m_nKind == kRead && entry.m_nLength == entry.m_nBlockSize)
                ++nWhole;
        std::string out, line;
        FormatString(line, "Calls (Open/Exists/FindFirst: %d / %d / %d\n", int(m_nOpens.load()), int(m_nExists.load()),
                     int(m_nEnums.load()));
        out += line;
        FormatString(line, "Total reads: %d\n", int(nReads));
        out += line;
        FormatString(line, "Whole file reads: %d\n", int(nWhole));
        out += line;
        out += "Total size/time of reads: ";
        AppendSize(out, nKilobytes);
        FormatString(line, ", %.02f sec\n", double(nMilliseconds) * 0.001);
        out += line;
        out += "Average read rate: ";
        // A total below one millisecond would divide by zero. The product is widened because it no
        // longer fits 32 bits above 4294967 KB. Example: 3000 KB in 1500 ms gives 2000, printed as
        // "1.95 MB".
        if (nMilliseconds)
            AppendSize(out, static_cast<uint32_t>(uint64_t(nKilobytes) * 1000 / nMilliseconds));
        else
            out += "0 bytes";
        out += "/s\n";
        out += "Average read size: ";
        if (nReads)
            AppendSize(out, nKilobytes / nReads);
        else
            out += "0 bytes";
        out += "\n";
        return out;
    }

    std::string GetLog() override
    {
        Platform::CSLock lock(s_Lock);
        std::string out, line;
        for (const LogEntry& entry : m_Log) {
            // The unsigned difference is cast to int, so a read begun before Reset but logged
            // after it shows a negative time.
            if (entry.m_nKind == kRead)
                FormatString(line, "%d, read, %s, %d, %d, %d\n", int(entry.m_nTick - m_nResetTick),
                             entry.m_Path.c_str(), int(entry.m_nOffset), int(entry.m_nLength),
                             int(entry.m_nBlockSize));
            else
                FormatString(line, "%d, open, %s\n", int(entry.m_nTick - m_nResetTick), entry.m_Path.c_str());
            out += line;
        }
        return out;
    }

    std::string GetLoadOrder() override
    {
        Platform::CSLock lock(s_Lock);
        std::string out;
        std::set<std::string> seen;
        for (const LogEntry& entry : m_Log) {
            if (entry.m_nKind != kRead)
                continue;
            const char* szExtension = GetExtension(entry.m_Path.c_str());
            // Comparing four characters takes in the terminator, so "hpk" matches in either case
            // but "hpkx" does not.
            if (szExtension && StrNICmp(szExtension, "hpk", 4) == 0)
                continue;
            // The insertion succeeds only for a path not seen yet, which keeps its first position.
            // Paths are compared exactly, so two spellings of one file give two lines.
            if (seen.insert(entry.m_Path).second)
                out += entry.m_Path + "\n";
        }
        return out;
    }

    // Blocks already open stay attached and go on adding to the emptied log.
    void Reset() override
    {
        Platform::CSLock lock(s_Lock);
        m_Log.clear();
        m_nKilobytes = 0;
        m_nReadTime = 0;
        m_nReads = 0;
        m_nOpens = 0;
        m_nEnums = 0;
        m_nExists = 0;
        m_nResetTick = GetTick();
    }

private:
    std::vector<LogEntry> m_Log;
    std::atomic<uint32_t> m_nKilobytes{0};
    std::atomic<uint64_t> m_nReadTime{0};
    std::atomic<uint32_t> m_nReads{0};
    std::atomic<uint32_t> m_nOpens{0};
    std::atomic<uint32_t> m_nEnums{0};
    std::atomic<uint32_t> m_nExists{0};
    uint32_t m_nResetTick = 0;
};

CStatBlock::CStatBlock(RCPtr<IBlock> pBlock, const char* szPath, CStatFS* pOwner)
    : CForwardBlock(std::move(pBlock)), m_Path(szPath ? szPath : ""), m_pOwner(pOwner)
{
}

ErrorCategory CStatBlock::Read(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    const uint64_t nStart = ReadCounter();
    // Taken before the read, so the log shows when it began, although entries are appended on
    // completion. A failed read is neither counted nor logged.
    const uint32_t nTick = GetTick();
    if (ErrorCategory e = m_pBlock->Read(nOffset, pBuffer, nLength))
        return e;
    static_cast<CStatFS*>(m_pOwner.Get())
        ->AddRead(m_Path.c_str(), nOffset, nLength, m_pBlock->GetSize(), nTick, ReadCounter() - nStart);
    return nullptr;
}

} // namespace

// pBase must not be null, as Open, Exists and CreateEnum call it directly.
ErrorCategory CreateStatFS(RCPtr<IStatFS>& pOut, RCPtr<IFileSystem> pBase)
{
    pOut = new CStatFS(std::move(pBase));
    return nullptr;
}

} // namespace ZUB
