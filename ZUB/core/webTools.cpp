// HTTP transfers over libcurl.
//
// Each download or post runs on its own std::thread. The object's lock is
// held only while a chunk is stored into the block and while flags change;
// the caller's getters take it to read. Cancelling sets a flag that the
// transfer's progress callback turns into an abort within about a second
// even while a read blocks, and then joins the thread, so the thread never
// touches the object after Cancel, Stop or destruction has returned.
//
// A download keeps only an HTTP 200 answer (after redirects) whose body is
// exactly the expected byte count: a declared Content-Length above it, more
// bytes than it, or an end short of it (a cut connection without a declared
// length looks like a normal end) fail. A failed download keeps no byte.
#include "ZUB/core/webTools.h"

#include "Platform/ptLibrary.h"
#include "Platform/ptSync.h"

// The calls go through pointers looked up at run time, where the header's
// compile-time option checks (macros of the same names) cannot stand.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace ZUB {

namespace {

constexpr uint32_t kChunkSize = 65536;
constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;

// libcurl is loaded by its fixed name on the first transfer, not with the
// program: it and what it pulls in would otherwise be loaded and bound at
// every start, and most runs make no transfer. Without it every transfer
// fails as one that cannot start.
#define VELLORA_CURL_FUNCTIONS(X) \
    X(curl_global_init) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_getinfo) \
    X(curl_easy_perform) \
    X(curl_easy_cleanup) \
    X(curl_slist_append) \
    X(curl_slist_free_all)

struct CurlApi {
    VELLORA_CURL_FUNCTIONS(PT_LIBRARY_POINTER)
    bool m_bLoaded = false;
};

CurlApi LoadCurl()
{
    Platform::LibraryLoader loader({"libcurl.so.4"});
    CurlApi table;
    VELLORA_CURL_FUNCTIONS(PT_LIBRARY_FIND)
    table.m_bLoaded = loader.FoundAll() && table.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return table;
}

// Loaded and initialised once, on the first call from any thread.
const CurlApi& Curl()
{
    static const CurlApi s_Api = LoadCurl();
    return s_Api;
}

// The options both helpers share: no cache, no cookies, http(s) only.
CURL* NewHandle(const std::string& url, const std::string& agent, curl_slist** ppHeaders)
{
    if (!Curl().m_bLoaded)
        return nullptr;
    CURL* h = Curl().curl_easy_init();
    if (!h)
        return nullptr;
    Curl().curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    Curl().curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    Curl().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    Curl().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    Curl().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    *ppHeaders = Curl().curl_slist_append(*ppHeaders, "Pragma: no-cache");
    *ppHeaders = Curl().curl_slist_append(*ppHeaders, "Cache-Control: no-cache");
    return h;
}

class CDownloader : public IDownloader, public CRefCounted {
public:
    CDownloader(const char* szUrl, uint32_t nByteLimit, const char* szUserAgent, RCPtr<IBlock> pBlock)
        : m_url(szUrl ? szUrl : ""), m_agent(szUserAgent ? szUserAgent : ""), m_nByteLimit(nByteLimit),
          m_pBlock(std::move(pBlock))
    {
    }

    ~CDownloader() override
    {
        Cancel();
        Join();
    }

    int Start() override
    {
        Cancel();
        Join();
        {
            Platform::CSLock lock(m_Lock);
            m_bRunning = false;
            m_bCancel = false;
            m_nBytesRead = 0;
            m_bFailed = true;
        }
        std::lock_guard<std::mutex> join(m_JoinLock);
        {
            Platform::CSLock lock(m_Lock);
            m_bRunning = true;
            m_bFailed = false;
        }
        try {
            m_Thread = std::thread([this] { Run(); });
        } catch (...) {
            Platform::CSLock lock(m_Lock);
            m_bRunning = false;
            m_bFailed = true;
            return 0;
        }
        return 1;
    }

    void Cancel() override
    {
        {
            Platform::CSLock lock(m_Lock);
            if (!m_bRunning || m_bCancel)
                return;
            m_bCancel = true;
        }
        Join();
        Platform::CSLock lock(m_Lock);
        m_bRunning = false;
        m_bFailed = false;
    }

    int32_t GetBytesRead() override
    {
        Platform::CSLock lock(m_Lock);
        return m_nBytesRead;
    }
    bool IsRunning() override
    {
        Platform::CSLock lock(m_Lock);
        return m_bRunning;
    }
    bool HasFailed() override
    {
        Platform::CSLock lock(m_Lock);
        return m_bFailed;
    }
    RCPtr<IBlock> GetBlock() override { return m_pBlock; }

private:
    enum class Outcome { kRunning, kDone, kFailed, kCancelled };

    void Join()
    {
        std::lock_guard<std::mutex> join(m_JoinLock);
        if (m_Thread.joinable())
            m_Thread.join();
    }

    bool CancelRequested()
    {
        Platform::CSLock lock(m_Lock);
        return m_bCancel;
    }

    static int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<CDownloader*>(p)->CancelRequested() ? 1 : 0;
    }

    static size_t OnData(char* pData, size_t nSize, size_t nCount, void* p)
    {
        return static_cast<CDownloader*>(p)->Store(pData, nSize * nCount);
    }

    // Stores one piece of the body; returning less than nLength ends the
    // transfer (the outcome says why).
    size_t Store(const char* pData, size_t nLength)
    {
        long nStatus = 0;
        Curl().curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
        curl_off_t nDeclared = -1;
        Curl().curl_easy_getinfo(m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nDeclared);
        if (nStatus != 200 || nDeclared > curl_off_t(m_nByteLimit) || nLength > m_nRemaining) {
            m_outcome = Outcome::kFailed;
            return 0;
        }
        size_t nOffset = 0;
        while (nOffset < nLength) {
            uint32_t n = uint32_t(std::min<size_t>(nLength - nOffset, kChunkSize));
            Platform::CSLock lock(m_Lock);
            uint32_t nAt = uint32_t(m_nBytesRead);
            if (m_pBlock->SetSize(nAt + n) || m_pBlock->Write(nAt, pData + nOffset, n)) {
                m_outcome = Outcome::kFailed;
                return 0;
            }
            m_nBytesRead += int32_t(n);
            m_nRemaining -= n;
            nOffset += n;
            if (m_bCancel) {
                m_outcome = Outcome::kCancelled;
                return 0;
            }
        }
        return nLength;
    }

    void Run()
    {
        m_nRemaining = m_nByteLimit;
        m_outcome = Outcome::kRunning;
        curl_slist* pHeaders = nullptr;
        m_pCurl = NewHandle(m_url, m_agent, &pHeaders);
        if (m_pCurl) {
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, pHeaders);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_MAXREDIRS, kMaxRedirects);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_BUFFERSIZE, long(kChunkSize));
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &CDownloader::OnData);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, &CDownloader::OnProgress);
            Curl().curl_easy_setopt(m_pCurl, CURLOPT_XFERINFODATA, this);
            CURLcode rc = Curl().curl_easy_perform(m_pCurl);
            if (m_outcome == Outcome::kRunning) {
                long nStatus = 0;
                Curl().curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
                if (CancelRequested())
                    m_outcome = Outcome::kCancelled;
                else
                    m_outcome = rc == CURLE_OK && nStatus == 200 && m_nRemaining == 0 ? Outcome::kDone
                                                                                       : Outcome::kFailed;
            }
            Curl().curl_easy_cleanup(m_pCurl);
            m_pCurl = nullptr;
        } else {
            m_outcome = Outcome::kFailed;
        }
        if (pHeaders)
            Curl().curl_slist_free_all(pHeaders);

        Platform::CSLock lock(m_Lock);
        switch (m_outcome) {
        case Outcome::kDone:
            m_pBlock->Flush();
            m_bFailed = false;
            break;
        case Outcome::kCancelled:
            m_bFailed = false;
            break;
        default:
            m_pBlock->SetSize(0);
            m_nBytesRead = 0;
            m_bFailed = true;
            break;
        }
        m_bRunning = false;
    }

    const std::string m_url;
    const std::string m_agent;
    const uint32_t m_nByteLimit;
    RCPtr<IBlock> m_pBlock;
    int32_t m_nBytesRead = 0;

    // Owned by the worker thread while it runs.
    CURL* m_pCurl = nullptr;
    uint32_t m_nRemaining = 0;
    Outcome m_outcome = Outcome::kRunning;

    std::thread m_Thread;
    std::mutex m_JoinLock;
    Platform::CriticalSection m_Lock;
    bool m_bRunning = false;
    bool m_bFailed = false;
    bool m_bCancel = false;
};

} // namespace

ErrorCategory CreateDownloader(RCPtr<IDownloader>& pOut, const char* szUrl, uint32_t nByteLimit,
                               const char* szUserAgent, RCPtr<IBlock> pBlock)
{
    pOut = new CDownloader(szUrl, nByteLimit, szUserAgent, std::move(pBlock));
    return nullptr;
}

struct FormPoster::Impl {
    std::string m_url;
    std::string m_agent;
    std::string m_body;
    std::string m_boundary;
    bool m_bMultipart = false;

    std::thread m_Thread;
    std::mutex m_JoinLock;
    Platform::CriticalSection m_Lock;
    bool m_bRunning = false;
    bool m_bFailed = false;
    std::atomic<bool> m_bStop{false};

    static int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Impl*>(p)->m_bStop.load() ? 1 : 0;
    }

    static size_t Discard(char*, size_t nSize, size_t nCount, void*) { return nSize * nCount; }

    void Run()
    {
        curl_slist* pHeaders = nullptr;
        CURL* h = NewHandle(m_url, m_agent, &pHeaders);
        bool bOk = false;
        if (h) {
            std::string contentType = m_bMultipart
                                          ? "Content-Type: multipart/form-data, boundary=" + m_boundary
                                          : std::string("Content-Type: application/x-www-form-urlencoded");
            pHeaders = Curl().curl_slist_append(pHeaders, contentType.c_str());
            // Send the body at once rather than waiting for "100 Continue".
            pHeaders = Curl().curl_slist_append(pHeaders, "Expect:");
            Curl().curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders);
            Curl().curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
            if (!m_body.empty()) {
                Curl().curl_easy_setopt(h, CURLOPT_POST, 1L);
                Curl().curl_easy_setopt(h, CURLOPT_POSTFIELDS, m_body.data());
                Curl().curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
            }
            Curl().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::Discard);
            Curl().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
            Curl().curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
            CURLcode rc = Curl().curl_easy_perform(h);
            long nStatus = 0;
            Curl().curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &nStatus);
            bOk = rc == CURLE_OK && (nStatus == 200 || nStatus == 302);
            Curl().curl_easy_cleanup(h);
        }
        if (pHeaders)
            Curl().curl_slist_free_all(pHeaders);
        Platform::CSLock lock(m_Lock);
        m_bFailed = !bOk && !m_bStop.load();
        m_bRunning = false;
    }

    void Join()
    {
        std::lock_guard<std::mutex> join(m_JoinLock);
        if (m_Thread.joinable())
            m_Thread.join();
    }
};

FormPoster::FormPoster(const char* szUrl, const char* szUserAgent, const void* pBody, uint32_t nBodyLength,
                       const char* szBoundary)
    : m_pImpl(new Impl)
{
    m_pImpl->m_url = szUrl ? szUrl : "";
    m_pImpl->m_agent = szUserAgent ? szUserAgent : "";
    if (pBody && nBodyLength)
        m_pImpl->m_body.assign(static_cast<const char*>(pBody), nBodyLength);
    m_pImpl->m_bMultipart = szBoundary != nullptr;
    m_pImpl->m_boundary = szBoundary ? szBoundary : "";
}

FormPoster::~FormPoster()
{
    Stop();
    delete m_pImpl;
}

bool FormPoster::Start()
{
    Stop();
    std::lock_guard<std::mutex> join(m_pImpl->m_JoinLock);
    m_pImpl->m_bStop = false;
    {
        Platform::CSLock lock(m_pImpl->m_Lock);
        m_pImpl->m_bRunning = true;
        m_pImpl->m_bFailed = false;
    }
    try {
        m_pImpl->m_Thread = std::thread([this] { m_pImpl->Run(); });
    } catch (...) {
        Platform::CSLock lock(m_pImpl->m_Lock);
        m_pImpl->m_bRunning = false;
        m_pImpl->m_bFailed = true;
        return false;
    }
    return true;
}

bool FormPoster::IsRunning()
{
    Platform::CSLock lock(m_pImpl->m_Lock);
    return m_pImpl->m_bRunning;
}

bool FormPoster::HasFailed()
{
    Platform::CSLock lock(m_pImpl->m_Lock);
    return m_pImpl->m_bFailed;
}

void FormPoster::Stop()
{
    if (!IsRunning()) {
        m_pImpl->Join();
        return;
    }
    m_pImpl->m_bStop = true;
    m_pImpl->Join();
    Platform::CSLock lock(m_pImpl->m_Lock);
    m_pImpl->m_bRunning = false;
    m_pImpl->m_bFailed = false;
}

void FormPoster::Destroy()
{
    delete this;
}

FormPoster* CreateFormPost(const char*, const char*, const char*, const char*)
{
    return nullptr;
}

FormPoster* CreateFormPost(const char*, const char*, const char*, const char*, const char*)
{
    return nullptr;
}

} // namespace ZUB
