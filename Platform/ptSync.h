// Synchronisation stand-ins: the recursive critical section and the
// manual/auto-reset event that the engine's locks and threads are built on.
#pragma once

#include <condition_variable>
#include <mutex>

namespace Platform {

// A recursive lock with a try-lock, as a Win32 critical section behaves:
// the owning thread may enter again, and each Enter needs its Leave.
class CriticalSection {
public:
    void Enter() { m_Mutex.lock(); }
    bool TryEnter() { return m_Mutex.try_lock(); }
    void Leave() { m_Mutex.unlock(); }

    // Satisfies BasicLockable / Lockable so std::lock_guard and
    // std::unique_lock work over it.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_Mutex;
};

// Holds a critical section for one scope.
class CSLock {
public:
    explicit CSLock(CriticalSection& cs) : m_CS(cs) { m_CS.Enter(); }
    ~CSLock() { m_CS.Leave(); }
    CSLock(const CSLock&) = delete;
    CSLock& operator=(const CSLock&) = delete;

private:
    CriticalSection& m_CS;
};

// An event object: Set wakes waiters; an auto-reset event lets one waiter
// through and clears itself, a manual-reset one stays set until Reset.
class Event {
public:
    explicit Event(bool bManualReset = false, bool bInitialState = false)
        : m_bManualReset(bManualReset), m_bSignalled(bInitialState) {}

    void Set();
    void Reset();
    // Waits up to nMilliseconds (negative: forever); true when signalled.
    bool Wait(int nMilliseconds = -1);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bManualReset;
    bool m_bSignalled;
};

} // namespace Platform
