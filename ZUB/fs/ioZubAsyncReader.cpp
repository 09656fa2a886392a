// Synchronous and asynchronous file readers (see ioZubAsyncReader.h).
#include "ZUB/fs/ioZubAsyncReader.h"

#include "Platform/ptSync.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZUB {

namespace {

// Shared by all asynchronous readers, while the locks belong to one reader each; hence atomics.
std::atomic<int32_t> s_nMade{0};
std::atomic<int32_t> s_nOutstanding{0};
std::atomic<int32_t> s_nPeak{0};

// Request numbers count from 1 and skip 0xFFFFFFFF.
uint32_t TakeNumber(uint32_t& nNext)
{
    // The step is not atomic, so calls on one counter must not overlap; the asynchronous reader
    // makes them under its queue lock.
    uint32_t n = nNext++;
    if (nNext == 0xFFFFFFFF)
        nNext = 0;
    return n;
}

// Opens the file through the root (the facade holds the global lock for the
// open only) and reads the range without the lock.
int32_t ReadRange(const std::string& path, uint32_t nOffset, uint32_t nSize, void* pBuffer)
{
    // Each call opens a block of its own, so reads on different threads share no block.
    RCPtr<IBlock> pBlock;
    if (FS::Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead))
        return IAsyncReader::kFailed;
    if (pBlock->Read(nOffset, pBuffer, nSize))
        return IAsyncReader::kFailed;
    return IAsyncReader::kDone;
}

// Callers and the reader thread meet at two places: the queue, where Request leaves work, and the
// result list, where the thread leaves outcomes. The thread never touches the status table; Poll
// moves results there.
class CZubAsyncReader final : public IAsyncReader {
public:
    CZubAsyncReader() : m_Work(true, false), m_Finished(false, false)
    {
        // Started in the body, when the locks, events and containers the thread uses are already
        // constructed.
        m_Thread = std::thread([this] { ThreadMain(); });
    }

    ~CZubAsyncReader() override
    {
        ZUB_LOG_INFO(g_dcDebug, "[AsyncReader destructor]");
        {
            Platform::CSLock lock(m_QueueLock);
            // Raised under the queue lock because the thread tests it and resets m_Work within one
            // locked section. The Set below therefore comes after any such Reset and cannot be
            // lost, which would leave this destructor waiting for ever.
            m_nQuit.fetch_add(1);
        }
        ZUB_LOG_INFO(g_dcDebug, "[AsyncReader destructor] - waiting for the reader thread to finish");
        m_Work.Set();
        m_Finished.Wait();
        m_Thread.join();
        ZUB_LOG_INFO(g_dcDebug, "[AsyncReader destructor] - reader thread finished");
        ZUB_LOG_INFO(g_dcDebug, "Total/current/peak reads: %d / %d / %d", int(s_nMade), int(s_nOutstanding),
                     int(s_nPeak));
    }

    int32_t Poll(uint32_t nRequest) override
    {
        Platform::CSLock lock(m_StatusLock);
        // Moves in all delivered results, not just the one asked for, so that the lookup sees the
        // latest state.
        TakeResults();
        auto it = m_Status.find(nRequest);
        if (it == m_Status.end())
            return kUnknown;
        int32_t nStatus = it->second;
        if (nStatus != kPending)
            m_Status.erase(it);
        return nStatus;
    }

    // Handles three stages: a final status already in the table is dropped, a request still queued
    // is taken out unread, and one the thread has picked up is waited for. A number not in the
    // table returns at once.
    void Cancel(uint32_t nRequest) override
    {
        {
            Platform::CSLock lock(m_StatusLock);
            auto it = m_Status.find(nRequest);
            if (it == m_Status.end())
                return;
            // A result that is delivered but not yet moved by a Poll still shows as pending here;
            // the loop further down finds it in m_Results.
            if (it->second != kPending) {
                m_Status.erase(it);
                return;
            }
        }
        bool bDequeued = false;
        {
            Platform::CSLock lock(m_QueueLock);
            auto it = std::find_if(m_Queue.begin(), m_Queue.end(),
                                   [&](const Item& r) { return r.nNumber == nRequest; });
            if (it != m_Queue.end()) {
                m_Queue.erase(it);
                bDequeued = true;
            }
        }
        // The thread holds the request: wait for its result. A Poll on
        // another thread may already have moved it into the status table.
        for (bool bFound = bDequeued; !bFound;) {
            {
                Platform::CSLock lock(m_StatusLock);
                auto it = std::find_if(m_Results.begin(), m_Results.end(),
                                       [&](const std::pair<uint32_t, int32_t>& r) { return r.first == nRequest; });
                if (it != m_Results.end()) {
                    m_Results.erase(it);
                    bFound = true;
                } else {
                    auto st = m_Status.find(nRequest);
                    bFound = st == m_Status.end() || st->second != kPending;
                }
            }
            // Sleeps with the status lock released, since the thread needs that lock to deliver
            // the awaited result.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Platform::CSLock lock(m_StatusLock);
        // Removes the pending entry, so later polls of this number give kUnknown.
        m_Status.erase(nRequest);
    }

    uint32_t Request(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) override
    {
        uint32_t nNumber;
        {
            Platform::CSLock lock(m_QueueLock);
            nNumber = TakeNumber(m_nNext);
            // The path is copied, so the caller's string may go away at once; the buffer is kept
            // only as a pointer.
            m_Queue.push_back({m_Prefix + szPath, nOffset, nSize, pBuffer, nNumber});
            ++s_nMade;
            int32_t nNow = ++s_nOutstanding;
            int32_t nPeak = s_nPeak.load();
            // A failed exchange reloads nPeak, and the loop ends once the peak is no lower than
            // nNow. With a peak of 3 and two readers arriving with 4 and 5, if 5 is stored first,
            // the other reloads 5 and stops, leaving 5.
            while (nNow > nPeak && !s_nPeak.compare_exchange_weak(nPeak, nNow)) {
            }
        }
        {
            Platform::CSLock lock(m_StatusLock);
            m_Status[nNumber] = kPending;
        }
        m_Work.Set();
        return nNumber;
    }

    // Bypasses the queue: no number is issued, the counters stay as they are, and queued requests
    // are not waited for.
    int32_t Read(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) override
    {
        return ReadRange(m_Prefix + szPath, nOffset, nSize, pBuffer);
    }

    bool IsStopping() const { return m_nQuit.load() != 0; }

private:
    struct Item {
        std::string path;
        uint32_t nOffset;
        uint32_t nSize;
        void* pBuffer;
        uint32_t nNumber;
    };

    // Under the status lock: delivered results become visible to Poll.
    void TakeResults()
    {
        for (const auto& r : m_Results) {
            m_Status[r.first] = r.second;
            // A request counts as outstanding until a Poll collects its result, even if the read
            // itself ended long before.
            --s_nOutstanding;
        }
        m_Results.clear();
    }

    void ThreadMain()
    {
        // Sleeps until the first request or the destructor sets the event.
        m_Work.Wait();
        for (;;) {
            Item item;
            bool bHave = false;
            {
                Platform::CSLock lock(m_QueueLock);
                // Once the reader is being destroyed, queued requests stay
                // unread: only the one in progress is finished.
                if (m_nQuit.load())
                    break;
                if (!m_Queue.empty()) {
                    // Taken out under the lock but read after its release, so Request is not held
                    // up by a slow read. From here until the result is delivered the request is in
                    // neither list, which is the gap Cancel waits out.
                    item = std::move(m_Queue.front());
                    m_Queue.pop_front();
                    bHave = true;
                } else {
                    // Reset while the queue is still locked, so that a
                    // request appended meanwhile keeps the event set.
                    m_Work.Reset();
                }
            }
            if (!bHave) {
                m_Work.Wait();
                // Goes back to the locked section, where the quit flag is tested before the queue.
                continue;
            }
            int32_t nStatus = ReadRange(item.path, item.nOffset, item.nSize, item.pBuffer);
            Platform::CSLock lock(m_StatusLock);
            // Published under the status lock after the buffer has been filled, so a thread that
            // polls kDone also sees the bytes.
            m_Results.emplace_back(item.nNumber, nStatus);
        }
        m_Finished.Set();
    }

    std::string m_Prefix;
    Platform::CriticalSection m_QueueLock;
    Platform::CriticalSection m_StatusLock;
    uint32_t m_nNext = 1;
    std::map<uint32_t, int32_t> m_Status;
    std::deque<Item> m_Queue;
    std::vector<std::pair<uint32_t, int32_t>> m_Results;
    Platform::Event m_Work;
    Platform::Event m_Finished;
    std::atomic<int32_t> m_nQuit{0};
    std::thread m_Thread;
};

// The work is done inside Request; Poll only looks up the outcome. The set and the counter have no
// lock, so one object must not be used by several threads at once.
class CZubSyncReader final : public IAsyncReader {
public:
    // erase returns the number of elements removed: 1 on the first poll of a successful request, 0
    // afterwards.
    int32_t Poll(uint32_t nRequest) override { return m_Succeeded.erase(nRequest) ? kDone : kFailed; }

    void Cancel(uint32_t) override {}

    uint32_t Request(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) override
    {
        // A failed read uses up no number and leaves nothing in the set.
        if (ReadRange(m_Prefix + szPath, nOffset, nSize, pBuffer) != kDone)
            return 0;
        uint32_t nNumber = TakeNumber(m_nNext);
        m_Succeeded.insert(nNumber);
        return nNumber;
    }

    int32_t Read(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) override
    {
        std::string path = m_Prefix + szPath;
        // A missing file is answered without an attempt to open it.
        if (!FS::Exists(path.c_str()))
            return kFailed;
        return ReadRange(path, nOffset, nSize, pBuffer);
    }

private:
    std::string m_Prefix;
    std::set<uint32_t> m_Succeeded;
    uint32_t m_nNext = 1;
};

} // namespace

std::unique_ptr<IAsyncReader> CreateAsyncReader() { return std::make_unique<CZubAsyncReader>(); }

std::unique_ptr<IAsyncReader> CreateSyncReader() { return std::make_unique<CZubSyncReader>(); }

bool IsAsyncReaderStopping(const IAsyncReader* pReader)
{
    // The cast gives null for a synchronous reader and for a null pointer, and both answer false.
    auto* p = dynamic_cast<const CZubAsyncReader*>(pReader);
    return p && p->IsStopping();
}

// The three values are loaded one after another, so they may not belong to the same instant while
// requests are running.
AsyncReadStats GetAsyncReadStats() { return {s_nMade.load(), s_nOutstanding.load(), s_nPeak.load()}; }

} // namespace ZUB
