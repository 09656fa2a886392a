/*
 * Tests the background reader and its synchronous counterpart against a root whose Open can be
 * held at a gate. A test closes the gate, makes a request and waits for m_Entered; from then on
 * the reader thread is known to be inside that read, and later requests are known to be queued.
 * Opening the gate lets the read finish. This order replaces guesses about timing when checking
 * status, cancellation and destruction.
 */
#include "ZUB/fs/ioZubAsyncReader.h"

#include "Platform/ptSync.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "tests/ZUB/fs/fsStubFS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using ZUB::ErrorCategory;
using ZUB::IBlock;
using ZUB::RCPtr;

// A root whose Open of "f" waits at a gate, so that a test knows where the
// reader thread stands. "f" holds the ten digits; "missing" does not exist.
class GatedFS : public ZUBTest::StubFS {
public:
    // Starts open and stays open once set, so tests that never close it are not held up.
    Platform::Event m_Gate{true, true};
    Platform::Event m_Entered{false, false};

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t) override
    {
        if (strcmp(szPath, "f") != 0)
            return ZUB::SetError(ZUB::g_szFileNotFound, "%s", szPath);
        // Must come before the wait, or a test waiting for this signal with the gate closed would
        // hang.
        m_Entered.Set();
        m_Gate.Wait();
        ZUB::CreateMemBlock(pOut, 16);
        // The block has room for 16 bytes but a size of 10, so reads past the tenth digit fail.
        pOut->SetSize(10);
        return pOut->Write(0, "0123456789", 10);
    }
    bool Exists(const char* szPath) override { return strcmp(szPath, "f") == 0; }
    uint32_t GetSize(const char*) override { return 10; }
};

class AsyncReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root holds the reference; the raw pointer is good only until Shutdown, which is why
        // TearDown sets the gate first.
        m_pFS = new GatedFS();
        ZUB::FS::SetRoot(RCPtr<ZUB::IFileSystem>(m_pFS));
    }
    void TearDown() override
    {
        m_pFS->m_Gate.Set();
        ZUB::FS::Shutdown();
    }

    // Polls until the status is final; the minute's bound only stops a
    // reader that never finishes.
    static int32_t WaitFinal(ZUB::IAsyncReader& r, uint32_t n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int32_t s = r.Poll(n);
            if (s != ZUB::IAsyncReader::kPending)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Running out of time returns kPending, which fails the caller's comparison.
        return ZUB::IAsyncReader::kPending;
    }

    GatedFS* m_pFS = nullptr;
};

TEST_F(AsyncReader, StatusIsPendingThenDoneOnceThenForgotten)
{
    auto reader = ZUB::CreateAsyncReader();
    // Five zeroed bytes for reads of four: the last one ends the string for EXPECT_STREQ.
    char buf[5] = {};
    // Closed before the request, since otherwise the read could finish before the first Poll.
    m_pFS->m_Gate.Reset();
    uint32_t n = reader->Request("f", 3, 4, buf);
    EXPECT_EQ(n, 1u);
    m_pFS->m_Entered.Wait();
    EXPECT_EQ(reader->Poll(n), ZUB::IAsyncReader::kPending);
    m_pFS->m_Gate.Set();
    EXPECT_EQ(WaitFinal(*reader, n), ZUB::IAsyncReader::kDone);
    EXPECT_STREQ(buf, "3456");
    // A final status is handed out once; WaitFinal has already taken it.
    EXPECT_EQ(reader->Poll(n), ZUB::IAsyncReader::kUnknown);
    EXPECT_EQ(reader->Poll(77), ZUB::IAsyncReader::kUnknown);

    uint32_t nMissing = reader->Request("missing", 0, 1, buf);
    EXPECT_EQ(nMissing, 2u);
    EXPECT_EQ(WaitFinal(*reader, nMissing), ZUB::IAsyncReader::kFailed);
    // 8 + 3 is 11, one byte past the end.
    EXPECT_EQ(WaitFinal(*reader, reader->Request("f", 8, 3, buf)), ZUB::IAsyncReader::kFailed);
    EXPECT_EQ(reader->Read("f", 0, 2, buf), ZUB::IAsyncReader::kDone);
    EXPECT_EQ(reader->Read("f", 9, 2, buf), ZUB::IAsyncReader::kFailed);
}

TEST_F(AsyncReader, CancelRemovesQueuedRequestsAndWaitsForTheOneBeingRead)
{
    auto reader = ZUB::CreateAsyncReader();
    char buf1[5] = {}, buf2[5] = {};
    m_pFS->m_Gate.Reset();
    uint32_t n1 = reader->Request("f", 0, 4, buf1);
    m_pFS->m_Entered.Wait();
    uint32_t n2 = reader->Request("f", 0, 4, buf2);
    // Returns although the gate is still closed, as a queued request needs no waiting.
    reader->Cancel(n2);
    EXPECT_EQ(reader->Poll(n2), ZUB::IAsyncReader::kUnknown);

    std::atomic<bool> bCancelled{false};
    std::thread canceller([&] {
        reader->Cancel(n1);
        bCancelled = true;
    });
    // Gives the canceller time to return too early. A slow start of that thread cannot make the
    // check fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(bCancelled);
    m_pFS->m_Gate.Set();
    canceller.join();
    // Cancel let the running read complete, so the buffer is full and no longer in use.
    EXPECT_STREQ(buf1, "0123");
    EXPECT_EQ(reader->Poll(n1), ZUB::IAsyncReader::kUnknown);
    EXPECT_STREQ(buf2, "");
    reader->Cancel(12345);
}

TEST_F(AsyncReader, DestructionLeavesQueuedRequestsUnread)
{
    auto reader = ZUB::CreateAsyncReader();
    char buf[3][5] = {};
    m_pFS->m_Gate.Reset();
    reader->Request("f", 0, 4, buf[0]);
    m_pFS->m_Entered.Wait();
    reader->Request("f", 0, 4, buf[1]);
    reader->Request("f", 0, 4, buf[2]);
    // Taken beforehand because the other thread changes the unique_ptr itself.
    ZUB::IAsyncReader* pRaw = reader.get();
    std::thread destroyer([&] { reader.reset(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The gate may open only after stopping has begun; earlier, the reader could go on to the
    // second request. Until then the held read keeps the object alive for this call.
    while (!ZUB::IsAsyncReaderStopping(pRaw) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool bStopping = ZUB::IsAsyncReaderStopping(pRaw);
    m_pFS->m_Gate.Set();
    destroyer.join();
    EXPECT_TRUE(bStopping) << "the destruction never began";
    EXPECT_STREQ(buf[0], "0123");
    EXPECT_STREQ(buf[1], "");
    EXPECT_STREQ(buf[2], "");
    ZUB::AsyncReadStats stats = ZUB::GetAsyncReadStats();
    // Lower bounds, because the counters belong to no single reader and may include other tests'
    // requests.
    EXPECT_GE(stats.nMade, 3);
    EXPECT_GE(stats.nPeak, 3);
}

TEST_F(AsyncReader, SyncReaderReadsAtOnce)
{
    auto reader = ZUB::CreateSyncReader();
    char buf[5] = {};
    // A failed read gives 0 and uses up no number: the next success is 1.
    EXPECT_EQ(reader->Request("missing", 0, 1, buf), 0u);
    EXPECT_EQ(reader->Poll(0), ZUB::IAsyncReader::kFailed);
    uint32_t n = reader->Request("f", 1, 4, buf);
    EXPECT_EQ(n, 1u);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(reader->Poll(n), ZUB::IAsyncReader::kDone);
    // Here a status already taken reads as failed, where the background reader says unknown.
    EXPECT_EQ(reader->Poll(n), ZUB::IAsyncReader::kFailed);
    EXPECT_EQ(reader->Poll(99), ZUB::IAsyncReader::kFailed);
    EXPECT_EQ(reader->Request("f", 1, 4, buf), 2u);
    char all[10];
    EXPECT_EQ(reader->Read("f", 0, 10, all), ZUB::IAsyncReader::kDone);
    EXPECT_EQ(reader->Read("missing", 0, 1, buf), ZUB::IAsyncReader::kFailed);
}

} // namespace
