// Step-wise loading. Long loading work (cached shaders, textures, entity
// descriptions, precaching, the scripts' autorun loader) is cut into small
// steps so that the loading screen keeps the window alive and draws its
// progress between them. CProgressiveLoadVector runs a list of such tasks
// one after the other behind the same interface, so the loading screen
// drives one object:
//
//     list.Init();
//     while (!list.IsDone()) { list.Step(); draw(); }
//     list.Done();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZUB {

class IProgressiveLoad {
public:
    virtual ~IProgressiveLoad() = default;
    // Prepares the task.
    virtual void Init() = 0;
    // Does one portion of work; true while progress is made.
    virtual bool Step() = 0;
    // True when the task has finished its work.
    virtual bool IsDone() = 0;
    // Closing step after the last portion.
    virtual void Done() = 0;
};

// Runs the caller's tasks in order. The vector and the tasks are borrowed:
// they must outlive the list, which neither copies nor deletes them. A
// task's Init runs when the list reaches it, its Done in the Step that finds
// it done, right before the next task's Init.
class CProgressiveLoadVector : public IProgressiveLoad {
public:
    explicit CProgressiveLoadVector(std::vector<IProgressiveLoad*>* pTasks) : m_pTasks(pTasks) {}

    void Init() override;
    bool Step() override;
    bool IsDone() override { return m_bDone; }
    void Done() override;

private:
    IProgressiveLoad* Current() const;

    std::vector<IProgressiveLoad*>* m_pTasks;
    // Past the end until Init: no task is current before the list starts.
    size_t m_nCurrent = SIZE_MAX;
    bool m_bDone = false;
};

} // namespace ZUB
