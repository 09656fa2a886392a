/*
 * Keeps what a test reads back from a device and what it tells the device to do wrong. Finished
 * commands arrive through Add and are kept only while recording is enabled, whereas misuse texts
 * are kept regardless and have their own mutex. The fault plan works the other way round: a test
 * queues failures and statuses, and the device consumes them one call at a time. Plan access is
 * locked, but the record list is not.
 */
#include "Platform/Gfx/Test/gfxRecorder.h"

namespace gfx {

// FNV-1a: xor the byte first, then multiply. Passing an earlier result as nSeed continues that
// hash, so hashing A and then B gives the same value as hashing AB in one go. Zero bytes return
// the seed.
uint64_t HashBytes(const void* pData, size_t nBytes, uint64_t nSeed)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    uint64_t h = nSeed;
    for (size_t i = 0; i < nBytes; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

void Recorder::Clear()
{
    m_Records.clear();
    std::lock_guard<std::mutex> lock(m_MisuseMutex);
    m_Misuses.clear();
}

size_t Recorder::Count(Cmd kind) const
{
    size_t n = 0;
    for (const Record& r : m_Records)
        n += r.m_Kind == kind;
    return n;
}

// The pointers refer into m_Records, so a later Add or Clear can leave them dangling.
std::vector<const Record*> Recorder::Draws() const
{
    std::vector<const Record*> out;
    for (const Record& r : m_Records)
        if (r.m_Kind == Cmd::Draw)
            out.push_back(&r);
    return out;
}

std::vector<std::string> Recorder::Misuses() const
{
    std::lock_guard<std::mutex> lock(m_MisuseMutex);
    return m_Misuses;
}

void Recorder::Add(Record&& r)
{
    if (m_bEnabled)
        m_Records.push_back(std::move(r));
}

void Recorder::AddMisuse(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_MisuseMutex);
    m_Misuses.push_back(text);
}

void FaultPlan::FailCreate(ResourceKind kind, uint32_t nNth, Result result)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Creates.push_back({kind, nNth, result});
}

void FaultPlan::FailLock(ResourceKind kind, uint32_t nNth, Result result)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Locks.push_back({kind, nNth, result});
}

void FaultPlan::ScriptStatus(std::initializer_list<Status> statuses)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Statuses.insert(m_Statuses.end(), statuses.begin(), statuses.end());
}

void FaultPlan::FailResets(uint32_t n, Result result)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nResetFailures = n;
    m_ResetResult = result;
}

void FaultPlan::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Creates.clear();
    m_Locks.clear();
    m_Statuses.clear();
    m_nResetFailures = 0;
}

// One call counts down every plan of the kind, not just the first. With plans at 1 and 3, the
// first call fails and leaves the other at 2, the second succeeds and the third fails. If two
// plans run out together, both are erased and the later one's result is returned.
Result FaultPlan::Consume(std::vector<Planned>& list, ResourceKind kind)
{
    Result result = Result::Ok;
    for (size_t i = 0; i < list.size();) {
        Planned& p = list[i];
        if (p.m_Kind == kind && --p.m_nLeft == 0) {
            result = p.m_Result;
            list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    return result;
}

Result FaultPlan::ConsumeCreate(ResourceKind kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Creates.empty() ? Result::Ok : Consume(m_Creates, kind);
}

Result FaultPlan::ConsumeLock(ResourceKind kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Locks.empty() ? Result::Ok : Consume(m_Locks, kind);
}

bool FaultPlan::NextStatus(Status& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Statuses.empty())
        return false;
    out = m_Statuses.front();
    m_Statuses.pop_front();
    return true;
}

Result FaultPlan::ConsumeReset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nResetFailures == 0)
        return Result::Ok;
    --m_nResetFailures;
    return m_ResetResult;
}

} // namespace gfx
