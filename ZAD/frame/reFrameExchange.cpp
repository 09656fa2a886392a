/*
 * Passes frame slots from building to drawing in short locked steps. BeginBuild, MarkReady,
 * IsBuiltFrameReady and TakeBuiltFrame follow in that order, as taking a frame does not test its
 * ready mark. The event has its own mutex, and no method holds both.
 */
#include "ZAD/frame/reFrameExchange.h"

#include <chrono>

namespace ZAD {

int FrameExchange::BeginBuild(bool bThreaded)
{
    ResetEvent();
    std::lock_guard<std::mutex> lock(m_FlipLock);
    // While threaded, drawing slot 0 gives 1; drawing slot 1 or kNone gives 0.
    const int nSlot = bThreaded && m_nRendering == 0 ? 1 : 0;
    m_bReady[nSlot] = false;
    m_nBuilding = nSlot;
    return nSlot;
}

void FrameExchange::MarkReady(int nSlot)
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    if (nSlot == 0 || nSlot == 1)
        m_bReady[nSlot] = true;
}

bool FrameExchange::IsBuiltFrameReady() const
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    // kNone is ruled out first, since -1 would index outside m_bReady.
    return m_nBuilding != kNone && m_bReady[m_nBuilding];
}

int FrameExchange::TakeBuiltFrame(bool bForget)
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    // The ready mark stays set, so without bForget IsBuiltFrameReady still returns true
    // afterwards.
    m_nRendering = m_nBuilding;
    if (bForget)
        m_nBuilding = kNone;
    return m_nRendering;
}

void FrameExchange::ForgetBuiltFrame()
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    m_nBuilding = kNone;
}

void FrameExchange::Forget()
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    m_nBuilding = m_nRendering = kNone;
    m_bReady[0] = m_bReady[1] = false;
}

int FrameExchange::GetBuildingSlot() const
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    return m_nBuilding;
}

int FrameExchange::GetRenderingSlot() const
{
    std::lock_guard<std::mutex> lock(m_FlipLock);
    return m_nRendering;
}

void FrameExchange::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_EventLock);
        m_bEvent = true;
    }
    m_EventSignal.notify_all();
}

void FrameExchange::ResetEvent()
{
    std::lock_guard<std::mutex> lock(m_EventLock);
    m_bEvent = false;
}

bool FrameExchange::TestEvent() const
{
    std::lock_guard<std::mutex> lock(m_EventLock);
    return m_bEvent;
}

bool FrameExchange::WaitEvent(int nMs)
{
    std::unique_lock<std::mutex> lock(m_EventLock);
    // The flag is tested before sleeping, so an event set earlier returns at once; waiting does
    // not reset it.
    return m_EventSignal.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bEvent; });
}

} // namespace ZAD
