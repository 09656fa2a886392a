/*
 * Runs downloads and form posts against a local HTTP server and checks what they report and store.
 * The work happens in the background: a test starts it, polls until it is no longer running or a
 * time limit passes, and only then looks at flags, byte counts and data. The server is declared
 * before its clients in each test, so the clients are destroyed while it still answers.
 */
#include "ZUB/core/webTools.h"

#include "ZUB/fs/fsBlockStream.h"
#include "tests/ZUB/core/webTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the clock, so work that is already done succeeds without a
    // sleep. After 20 seconds the result is false, which the caller's assertion reports.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string BlockText(ZUB::IBlock* pBlock)
{
    std::string s(pBlock->GetSize(), '\0');
    // An empty block is not read at all and gives an empty string.
    if (!s.empty())
        pBlock->Read(0, s.data(), uint32_t(s.size()));
    return s;
}

// Pairs a downloader with the block it fills. The block is declared first, so it is created before
// the downloader needs it and released after it.
struct Download {
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IDownloader> pDownloader;

    Download(const std::string& url, uint32_t nLimit)
    {
        ZUB::CreateMemBlock(pBlock, 4096);
        ZUB::CreateDownloader(pDownloader, url.c_str(), nLimit, "VelloraTest/1.0", pBlock);
    }
    bool Run()
    {
        // True means only that the download started and ended in time. Whether it succeeded is
        // left to HasFailed.
        return pDownloader->Start() == 1 && WaitFor([&] { return !pDownloader->IsRunning(); });
    }
};

TEST(Downloader, KeepsOnlyABodyOfTheExpectedLength)
{
    TestServer server;
    const std::string big = TestServer::BigBody();
    // With and without a declared length: more or fewer bytes than expected
    // fail and keep nothing.
    struct Case {
        const char* path;
        // The limit is the exact length expected, not just an upper bound: "/stream" with 300001
        // ends one byte short and fails.
        uint32_t limit;
        bool ok;
    } cases[] = {
        {"/big", 300000, true},     {"/stream", 300000, true}, {"/empty", 0, true},
        {"/big", 100000, false},    {"/stream", 100000, false}, {"/big", 0, false},
        {"/big", 1000000, false},   {"/stream", 300001, false}, {"/empty", 1000, false},
    };
    for (const Case& c : cases) {
        Download d(server.Url(c.path), c.limit);
        ASSERT_TRUE(d.Run()) << c.path << " " << c.limit;
        EXPECT_EQ(d.pDownloader->HasFailed(), !c.ok) << c.path << " " << c.limit;
        // A failed download must show 0 bytes and an empty block, even if part of the body had
        // arrived.
        const size_t expected = c.ok ? c.limit : 0;
        EXPECT_EQ(d.pDownloader->GetBytesRead(), int32_t(expected)) << c.path << " " << c.limit;
        EXPECT_EQ(BlockText(d.pBlock.Get()), big.substr(0, expected)) << c.path << " " << c.limit;
        EXPECT_EQ(d.pDownloader->GetBlock().Get(), d.pBlock.Get());
    }
}

TEST(Downloader, FailuresStoreNothing)
{
    TestServer server;
    // A closed port: bind one, note it, close it.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/big";

    // An error status, a refused connection, a scheme other than HTTP and an empty address. Start
    // still answers 1 for each, and the failure shows only once the run has ended.
    for (const std::string& url : {server.Url("/missing"), closed, std::string("file:///etc/hostname"),
                                   std::string("")}) {
        // With a limit of 0 the empty result has the expected length, so this shows that the error
        // alone is enough to fail.
        for (uint32_t limit : {0u, 1000u}) {
            Download d(url, limit);
            ASSERT_TRUE(d.Run()) << url;
            EXPECT_TRUE(d.pDownloader->HasFailed()) << url;
            EXPECT_EQ(d.pDownloader->GetBytesRead(), 0) << url;
            EXPECT_EQ(d.pBlock->GetSize(), 0u) << url;
        }
    }
}

TEST(Downloader, CancelKeepsTheBytesAndClearsTheFlags)
{
    TestServer server;
    Download d(server.Url("/slow"), 1000000);
    ASSERT_EQ(d.pDownloader->Start(), 1);
    // The server stalls after 10,000 bytes, so once they are in, the download is certain to be
    // unfinished.
    ASSERT_TRUE(WaitFor([&] { return d.pDownloader->GetBytesRead() >= 10000; }));
    EXPECT_TRUE(d.pDownloader->IsRunning());
    // Starting again cancels the running download first.
    ASSERT_EQ(d.pDownloader->Start(), 1);
    EXPECT_TRUE(d.pDownloader->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return d.pDownloader->GetBytesRead() >= 10000; }));
    d.pDownloader->Cancel();
    // Checked without waiting: Cancel has to return with the download already stopped.
    EXPECT_FALSE(d.pDownloader->IsRunning());
    EXPECT_FALSE(d.pDownloader->HasFailed());
    // Exactly 10,000 and not 20,000, so the second start began counting afresh.
    EXPECT_EQ(d.pDownloader->GetBytesRead(), 10000);
    // A downloader released while running stops its thread first.
    Download e(server.Url("/slow"), 1000000);
    ASSERT_EQ(e.pDownloader->Start(), 1);
    // Drops the downloader while its block and the server are still alive.
    e.pDownloader = nullptr;
}

TEST(FormPoster, PostsFormsAndReportsTheStatus)
{
    TestServer server;
    const std::string body = "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XYZ--\r\n";
    struct Case {
        const char* path;
        // A boundary selects multipart encoding, null the URL-encoded form. With an empty body the
        // request becomes a GET.
        const char* boundary;
        std::string body;
        // A 302 counts as success and a 500 as failure.
        bool failed;
        const char* seen;
    } cases[] = {
        {"/post", "XYZ", body, false, "Content-Type: multipart/form-data, boundary=XYZ"},
        {"/post302", nullptr, "a=1&b=2", false, "Content-Type: application/x-www-form-urlencoded"},
        {"/post500", nullptr, "a=1", true, "POST /post500"},
        {"/post", nullptr, "", false, "GET /post"},
    };
    for (const Case& c : cases) {
        ZUB::FormPoster poster(server.Url(c.path).c_str(), "VelloraTest/1.0", c.body.data(),
                               uint32_t(c.body.size()), c.boundary);
        ASSERT_TRUE(poster.Start());
        ASSERT_TRUE(WaitFor([&] { return !poster.IsRunning(); }));
        EXPECT_EQ(poster.HasFailed(), c.failed) << c.path;
        // The server stores the request before it replies, so this is the one just sent.
        std::string req = server.LastRequest();
        EXPECT_NE(req.find(c.seen), std::string::npos) << req;
        // Everything behind the blank line must equal the body byte for byte, which for the GET
        // means nothing.
        EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), c.body);
    }
    EXPECT_EQ(ZUB::CreateFormPost("u", "s", "t", "n"), nullptr);
    EXPECT_EQ(ZUB::CreateFormPost("u", "s", "t", "n", "x"), nullptr);
}

} // namespace
