// Arbitrary bytes as the answer of a web server to a download and to a form
// post: status lines, headers, chunked bodies, redirects. The first two bytes
// are the byte count the download expects (little-endian), the third picks
// the downloader or the poster, the rest is what the server sends on every
// connection. A download ends either with exactly the expected bytes or
// failed with none kept, never in a crash or a hang.
//
// Every connection, redirects included, goes to a server on the loopback
// interface of this process: it is the proxy the environment names
// (http_proxy, https_proxy), so no request leaves the machine.
#include "ZUB/core/webTools.h"
#include "ZUB/fs/fsBlockStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex s_Lock;
std::string s_Answer;

// Reads the request head (until an empty line, the end, or a quiet second),
// then sends the current answer and closes.
void Serve(int nConnection)
{
    std::string request;
    char aBuffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{nConnection, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = recv(nConnection, aBuffer, sizeof aBuffer, 0);
        if (n <= 0)
            break;
        request.append(aBuffer, static_cast<size_t>(n));
    }
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        answer = s_Answer;
    }
    size_t nSent = 0;
    while (nSent < answer.size()) {
        const ssize_t n = send(nConnection, answer.data() + nSent, answer.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        nSent += static_cast<size_t>(n);
    }
    shutdown(nConnection, SHUT_RDWR);
    close(nConnection);
}

// Starts the server once and points the proxy variables at it.
void StartServer()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] {
        const int nListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (nListen < 0 || bind(nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(nListen, 64) != 0 || getsockname(nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            std::abort();
        const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        for (const char* szName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(szName, proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        std::thread([nListen] {
            for (;;) {
                const int nConnection = accept(nListen, nullptr, nullptr);
                if (nConnection >= 0)
                    Serve(nConnection);
            }
        }).detach();
    });
}

template <typename Running>
void WaitWhile(Running running)
{
    while (running())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 3)
        return 0;
    StartServer();
    const uint32_t nExpected = pData[0] | uint32_t(pData[1]) << 8;
    const bool bPost = pData[2] & 1;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_Answer.assign(reinterpret_cast<const char*>(pData + 3), nSize - 3);
    }
    const char* szUrl = pData[2] & 2 ? "https://fuzz.invalid/file.bin" : "http://fuzz.invalid/file.bin";
    if (bPost) {
        ZUB::FormPoster poster(szUrl, "VelloraFuzz/1.0", "a=1", 3, nullptr);
        if (poster.Start())
            WaitWhile([&] { return poster.IsRunning(); });
        return 0;
    }
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 4096);
    ZUB::RCPtr<ZUB::IDownloader> pDownloader;
    if (ZUB::CreateDownloader(pDownloader, szUrl, nExpected, "VelloraFuzz/1.0", pBlock) || !pDownloader)
        std::abort();
    if (pDownloader->Start() != 1)
        std::abort();
    WaitWhile([&] { return pDownloader->IsRunning(); });
    // Exactly the expected bytes, or a failure that kept nothing.
    const uint32_t nKept = pBlock->GetSize();
    if (pDownloader->HasFailed() ? nKept != 0 || pDownloader->GetBytesRead() != 0
                                 : nKept != nExpected || pDownloader->GetBytesRead() != int32_t(nExpected))
        std::abort();
    return 0;
}
