/*
 * Steps through a borrowed list of loading tasks with one index, which Init resets and Step
 * advances.
 */
#include "ZUB/core/crProgressiveLoad.h"

namespace ZUB {

IProgressiveLoad* CProgressiveLoadVector::Current() const
{
    if (m_bDone || !m_pTasks || m_nCurrent >= m_pTasks->size())
        return nullptr;
    return (*m_pTasks)[m_nCurrent];
}

void CProgressiveLoadVector::Init()
{
    m_nCurrent = 0;
    m_bDone = !m_pTasks || m_pTasks->empty();
    if (IProgressiveLoad* task = Current())
        task->Init();
}

bool CProgressiveLoadVector::Step()
{
    IProgressiveLoad* task = Current();
    // Stepping a list that is finished (or was never started) does nothing.
    if (!task)
        return false;
    if (!task->IsDone())
        return task->Step();
    task->Done();
    if (++m_nCurrent < m_pTasks->size())
        (*m_pTasks)[m_nCurrent]->Init();
    else
        m_bDone = true;
    // Closing a task counts as progress, even the last one.
    return true;
}

void CProgressiveLoadVector::Done()
{
    // Current() is null once the list has finished, so this closes a task only when loading stops
    // part-way.
    if (IProgressiveLoad* task = Current())
        task->Done();
}

} // namespace ZUB
