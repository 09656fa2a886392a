/*
 * Keeps the event as a flag under a mutex beside a condition variable, so a Set that finds nobody
 * waiting is remembered for the next Wait.
 */
#include "Platform/ptSync.h"

#include <chrono>

namespace Platform {

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSignalled = true;
    }
    if (m_bManualReset)
        m_Cond.notify_all();
    else
        m_Cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bSignalled = false;
}

bool Event::Wait(int nMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto ready = [this] { return m_bSignalled; };
    if (nMilliseconds < 0)
        m_Cond.wait(lock, ready);
    else if (!m_Cond.wait_for(lock, std::chrono::milliseconds(nMilliseconds), ready))
        return false;
    // Cleared while the lock is still held, so one Set lets at most one waiter through.
    if (!m_bManualReset)
        m_bSignalled = false;
    return true;
}

} // namespace Platform
