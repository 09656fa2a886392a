// A small HTTP server on the loopback interface for the tests of the HTTP
// helpers and of the scripts' downloads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small HTTP/1.0-style server on 127.0.0.1 for the tests: one thread per
// connection, one request per connection.
//   /big      200, 300,000 bytes (byte i is i * 7 mod 251)
//   /stream   the same bytes without a Content-Length, ended by the close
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
        // The zeroed address leaves the port at 0, which makes the system pick a free one.
        // getsockname below reads back which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
        // Started last, when the socket is listening and the port is known. A client may connect
        // as soon as the constructor returns, since early connections wait in the backlog.
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~TestServer()
    {
        m_bStop = true;
        // The accept thread is joined first because it appends to m_workers, and the loop below
        // may walk that vector only once it has stopped growing.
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
        // The pattern repeats every 251 bytes, which does not divide a 4096-byte buffer, so a lost
        // or repeated buffer shifts the bytes and shows up in a comparison.
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = char(i * 7 % 251);
        return s;
    }

private:
    void AcceptLoop()
    {
        while (!m_bStop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 5 ms timeout bounds how long a stop request goes unnoticed. A timeout and an
            // error both lead back to the check of m_bStop.
            if (poll(&p, 1, 5) <= 0)
                continue;
            int fd = accept(m_listen, nullptr, nullptr);
            // Only this thread appends, so the vector needs no lock here. Serve takes over fd and
            // closes it on each of its return paths.
            if (fd >= 0)
                m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Send(int fd, const std::string& s)
    {
        size_t n = 0;
        while (n < s.size()) {
            // send may accept only part of the text, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return, where SIGPIPE would end the whole test program.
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
        // The header may arrive in pieces, so the search runs over everything received so far and
        // finds an end split between two reads.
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
        // A match behind the header's end belongs to the body and is ignored. The 16 skips the
        // name, the colon and the space.
        if (at != std::string::npos && at < nHeaderEnd)
            nLength = std::stoul(req.substr(at + 16));
        // The 4 is the blank line's "\r\n\r\n". Body bytes that came along with the header are
        // already in req and count here.
        while (req.size() < nHeaderEnd + 4 + nLength) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                break;
            req.append(buf, size_t(k));
        }
        // Takes the text between the first two spaces: "GET /big HTTP/1.1" gives "/big".
        std::string path = req.substr(req.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        auto reply = [&](const char* szStatus, const std::string& body) {
            Send(fd, std::string("HTTP/1.1 ") + szStatus + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
        };
        if (path == "/big") {
            reply("200 OK", BigBody());
        } else if (path == "/stream") {
            Send(fd, "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + BigBody());
        } else if (path == "/empty") {
            reply("200 OK", "");
        } else if (path == "/missing") {
            reply("404 Not Found", "nothing here");
        } else if (path == "/slow") {
            // Declares 1,000,000 bytes but sends 10,000, so the client stays in the middle of its
            // download.
            Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(10000, 's'));
            while (!m_bStop) {
                pollfd p{fd, POLLIN, 0};
                // A result of 0 or less means that the client has gone. Further data from it is
                // read and dropped.
                if (poll(&p, 1, 5) > 0 && recv(fd, buf, sizeof buf, 0) <= 0)
                    break;
            }
        } else if (path.rfind("/post", 0) == 0) {
            {
                // Stored before the reply goes out, so a client that has seen its answer finds its
                // own request in LastRequest.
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
    // Written by the destructor's thread and read by the accept and worker threads, so it has to
    // be atomic.
    std::atomic<bool> m_bStop{false};
    std::thread m_accept;
    std::vector<std::thread> m_workers;
    std::mutex m_Mutex;
    std::string m_lastRequest;
};

} // namespace
