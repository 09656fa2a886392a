// Readers of byte ranges of files of the virtual file system, at once or in
// the background, identified by request numbers that the caller polls.
//
// CZubAsyncReader serves a queue of requests in arrival order on a thread of
// its own; CZubSyncReader performs each request at once and only remembers
// that it succeeded. Both reach files through the root file system (with
// open flags 17: read, share read), so files in packs and compressed files
// are read like loose ones.
//
// A request moves from the queue (pending) to the result list (delivered by
// the thread) to the status table (seen by Poll) and is forgotten once its
// final status has been polled or it was cancelled. The queue lock and the
// status lock are never held together.
#pragma once

#include <cstdint>
#include <memory>

namespace ZUB {

class IAsyncReader {
public:
    enum Status : int32_t {
        kUnknown = 0,
        kPending = 1,
        kDone = 2,
        kFailed = -1,
    };

    // A final status (kDone or kFailed) is reported once and then forgotten:
    // polling the number again gives kUnknown (asynchronous reader) or
    // kFailed (synchronous reader).
    virtual int32_t Poll(uint32_t nRequest) = 0;
    // The request no longer reports a status, and its buffer is not written
    // once Cancel returns (a read in progress is waited for).
    virtual void Cancel(uint32_t nRequest) = 0;
    // Reads nSize bytes at nOffset of the file into pBuffer; the buffer must
    // stay valid until the request reports a final status or is cancelled.
    // Numbers count from 1; 0xFFFFFFFF is never issued.
    virtual uint32_t Request(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) = 0;
    // Reads at once on the caller's thread: kDone or kFailed.
    virtual int32_t Read(const char* szPath, uint32_t nOffset, uint32_t nSize, void* pBuffer) = 0;
    virtual ~IAsyncReader() = default;
};

// A reader whose thread is already running.
std::unique_ptr<IAsyncReader> CreateAsyncReader();
std::unique_ptr<IAsyncReader> CreateSyncReader();

// Process-wide counts of asynchronous requests: made, not yet polled, and
// the peak of the latter.
struct AsyncReadStats {
    int32_t nMade;
    int32_t nOutstanding;
    int32_t nPeak;
};
AsyncReadStats GetAsyncReadStats();

// True once the destruction of an asynchronous reader has told its thread
// to stop (for tests: the object lives until the thread has ended).
bool IsAsyncReaderStopping(const IAsyncReader* pReader);

} // namespace ZUB
