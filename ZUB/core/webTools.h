// HTTP helpers for the application's script functions: a downloader that
// fetches one URL into a block on a thread of its own, and a form poster
// that sends one HTTP POST on a thread of its own. Callers poll them for
// "running" and "failed"; neither says why it failed.
//
// Both go through libcurl with the proxy settings of the environment,
// without cache or cookies, and only over http and https.
#pragma once

#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

#include <cstdint>
#include <string>

namespace ZUB {

class IDownloader : public virtual IRefCounted {
public:
    // Cancels a running download and starts a new one on a fresh thread:
    // 1 when it started, 0 (with failed set) when no thread could be made.
    virtual int Start() = 0;
    // Ends a running download (the thread is finished when this returns),
    // keeping the bytes read so far; running and failed are then clear.
    virtual void Cancel() = 0;
    virtual int32_t GetBytesRead() = 0;
    virtual bool IsRunning() = 0;
    virtual bool HasFailed() = 0;
    virtual RCPtr<IBlock> GetBlock() = 0;
};

// A new downloader of url into block, expecting a body of exactly
// nByteLimit bytes: a longer or shorter one fails. Null texts count as
// empty. Nothing starts yet.
ErrorCategory CreateDownloader(RCPtr<IDownloader>& pOut, const char* szUrl, uint32_t nByteLimit,
                               const char* szUserAgent, RCPtr<IBlock> pBlock);

// Sends a body to a URL: a POST (GET for an empty body), multipart form
// data when a boundary is given, URL-encoded data otherwise. HTTP 200 and
// 302 count as success; redirects are not followed.
class FormPoster {
public:
    FormPoster(const char* szUrl, const char* szUserAgent, const void* pBody, uint32_t nBodyLength,
               const char* szBoundary);
    ~FormPoster();
    FormPoster(const FormPoster&) = delete;
    FormPoster& operator=(const FormPoster&) = delete;

    // Starts the posting thread; false (and failed) when it cannot run.
    bool Start();
    bool IsRunning();
    bool HasFailed();
    // Ends a running post (the thread is finished when this returns) and
    // clears both flags.
    void Stop();
    // Stops the poster and frees it.
    void Destroy();

private:
    struct Impl;
    Impl* m_pImpl;
};

// The bug-report poster of the application. This program sends no reports:
// both forms build nothing and return null.
FormPoster* CreateFormPost(const char* szUrl, const char* szSubject, const char* szText, const char* szUser);
FormPoster* CreateFormPost(const char* szUrl, const char* szSubject, const char* szText, const char* szUser,
                           const char* szExtra);

} // namespace ZUB
