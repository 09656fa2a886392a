#include "ZUB/core/webTools.h"

#include "ZUB/fs/fsBlockStream.h"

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

// A small HTTP/1.0-style server on 127.0.0.1 for the tests: one thread per
// connection, one request per connection.
//   /big      200, 300,000 bytes (byte i is i * 7 mod 251)
//   /empty    200, no body
//   /missing  404 with a body
//   /slow     200, 10,000 bytes, then nothing until the server stops
//   /post     records the request, answers 200; /post302 302; /post500 500
class TestServer {
public:
    TestServer()
    {
        // Loopback requests must not go to a proxy of the environment.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~TestServer()
    {
        m_bStop = true;
        m_accept.join();
        for (std::thread& t : m_workers)
            t.join();
        close(m_listen);
    }

    std::string Url(const char* szPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + szPath;
    }
    std::string LastRequest()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_lastRequest;
    }

    static std::string BigBody()
    {
        std::string s(300000, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = char(i * 7 % 251);
        return s;
    }

private:
    void AcceptLoop()
    {
        while (!m_bStop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0)
                continue;
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd >= 0)
                m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Send(int fd, const std::string& s)
    {
        size_t n = 0;
        while (n < s.size()) {
            ssize_t k = send(fd, s.data() + n, s.size() - n, MSG_NOSIGNAL);
            if (k <= 0)
                return;
            n += size_t(k);
        }
    }

    void Serve(int fd)
    {
        std::string req;
        char buf[4096];
        size_t nHeaderEnd;
        while ((nHeaderEnd = req.find("\r\n\r\n")) == std::string::npos) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0) {
                close(fd);
                return;
            }
            req.append(buf, size_t(k));
        }
        size_t nLength = 0;
        size_t at = req.find("Content-Length: ");
        if (at != std::string::npos && at < nHeaderEnd)
            nLength = std::stoul(req.substr(at + 16));
        while (req.size() < nHeaderEnd + 4 + nLength) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                break;
            req.append(buf, size_t(k));
        }
        std::string path = req.substr(req.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        auto reply = [&](const char* szStatus, const std::string& body) {
            Send(fd, std::string("HTTP/1.1 ") + szStatus + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
        };
        if (path == "/big") {
            reply("200 OK", BigBody());
        } else if (path == "/empty") {
            reply("200 OK", "");
        } else if (path == "/missing") {
            reply("404 Not Found", "nothing here");
        } else if (path == "/slow") {
            Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(10000, 's'));
            while (!m_bStop) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 5) > 0 && recv(fd, buf, sizeof buf, 0) <= 0)
                    break;
            }
        } else if (path.rfind("/post", 0) == 0) {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_lastRequest = req;
            }
            reply(path == "/post302" ? "302 Found" : path == "/post500" ? "500 Oops" : "200 OK", "ok");
        } else {
            reply("404 Not Found", "");
        }
        close(fd);
    }

    int m_listen;
    int m_nPort;
    std::atomic<bool> m_bStop{false};
    std::thread m_accept;
    std::vector<std::thread> m_workers;
    std::mutex m_Mutex;
    std::string m_lastRequest;
};

bool WaitFor(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
    if (!s.empty())
        pBlock->Read(0, s.data(), uint32_t(s.size()));
    return s;
}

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
        return pDownloader->Start() == 1 && WaitFor([&] { return !pDownloader->IsRunning(); });
    }
};

TEST(Downloader, StopsAtTheByteLimit)
{
    TestServer server;
    const std::string big = TestServer::BigBody();
    struct Case {
        const char* path;
        uint32_t limit;
        size_t expected;
    } cases[] = {
        {"/big", 0, 0},
        {"/big", 100000, 100000},
        {"/big", 300000, 300000},
        {"/big", 1000000, 300000},
        {"/empty", 1000, 0},
    };
    for (const Case& c : cases) {
        Download d(server.Url(c.path), c.limit);
        ASSERT_TRUE(d.Run()) << c.path << " " << c.limit;
        EXPECT_FALSE(d.pDownloader->HasFailed()) << c.limit;
        EXPECT_EQ(d.pDownloader->GetBytesRead(), int32_t(c.expected)) << c.limit;
        EXPECT_EQ(BlockText(d.pBlock.Get()), big.substr(0, c.expected)) << c.limit;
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

    for (const std::string& url : {server.Url("/missing"), closed, std::string("file:///etc/hostname"),
                                   std::string("")}) {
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
    ASSERT_TRUE(WaitFor([&] { return d.pDownloader->GetBytesRead() >= 10000; }));
    EXPECT_TRUE(d.pDownloader->IsRunning());
    // Starting again cancels the running download first.
    ASSERT_EQ(d.pDownloader->Start(), 1);
    EXPECT_TRUE(d.pDownloader->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return d.pDownloader->GetBytesRead() >= 10000; }));
    d.pDownloader->Cancel();
    EXPECT_FALSE(d.pDownloader->IsRunning());
    EXPECT_FALSE(d.pDownloader->HasFailed());
    EXPECT_EQ(d.pDownloader->GetBytesRead(), 10000);
    // A downloader released while running stops its thread first.
    Download e(server.Url("/slow"), 1000000);
    ASSERT_EQ(e.pDownloader->Start(), 1);
    e.pDownloader = nullptr;
}

TEST(FormPoster, PostsFormsAndReportsTheStatus)
{
    TestServer server;
    const std::string body = "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XYZ--\r\n";
    struct Case {
        const char* path;
        const char* boundary;
        std::string body;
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
        std::string req = server.LastRequest();
        EXPECT_NE(req.find(c.seen), std::string::npos) << req;
        EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), c.body);
    }
    EXPECT_EQ(ZUB::CreateFormPost("u", "s", "t", "n"), nullptr);
    EXPECT_EQ(ZUB::CreateFormPost("u", "s", "t", "n", "x"), nullptr);
}

} // namespace
