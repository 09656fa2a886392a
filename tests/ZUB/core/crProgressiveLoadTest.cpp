/*
 * Checks how a list of load tasks drives them one after another through Init, Step and Done. Fake
 * tasks write each call into a shared log, and a loop like that of a loading screen counts the
 * steps, so both the order and the number of calls are pinned. The list works on raw pointers to
 * tasks on the test's stack.
 */
#include "ZUB/core/crProgressiveLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A task of a given number of steps that records its calls in a shared log.
class Task : public ZUB::IProgressiveLoad {
public:
    // The log is kept by reference, so it must outlive the task.
    Task(std::string name, int nSteps, std::vector<std::string>& log, bool bStepResult = true)
        : m_Name(std::move(name)), m_nLeft(nSteps), m_Log(log), m_bStepResult(bStepResult) {}
    void Init() override { m_Log.push_back(m_Name + ".Init"); }
    bool Step() override
    {
        m_Log.push_back(m_Name + ".Step");
        // Only this counter ends the task; the value Step returns has no influence on IsDone.
        --m_nLeft;
        return m_bStepResult;
    }
    bool IsDone() override { return m_nLeft <= 0; }
    void Done() override { m_Log.push_back(m_Name + ".Done"); }

private:
    std::string m_Name;
    int m_nLeft;
    std::vector<std::string>& m_Log;
    bool m_bStepResult;
};

// The loading screen's loop; returns the number of steps taken.
int RunLoop(ZUB::IProgressiveLoad& list)
{
    int nSteps = 0;
    list.Init();
    // The limit of 100 makes a list that never finishes fail the count instead of hanging the
    // test.
    while (!list.IsDone() && nSteps < 100) {
        list.Step();
        ++nSteps;
    }
    list.Done();
    return nSteps;
}

TEST(CProgressiveLoadVector, EmptyListIsDoneAfterInit)
{
    std::vector<ZUB::IProgressiveLoad*> tasks;
    ZUB::CProgressiveLoadVector list(&tasks);
    list.Init();
    EXPECT_TRUE(list.IsDone());
    EXPECT_FALSE(list.Step());
    list.Done();
}

TEST(CProgressiveLoadVector, TasksRunInTurn)
{
    std::vector<std::string> log;
    Task first("a", 2, log), second("b", 1, log);
    std::vector<ZUB::IProgressiveLoad*> tasks{&first, &second};
    ZUB::CProgressiveLoadVector list(&tasks);
    // Two steps for a, one for a.Done with b.Init, one for b.Step and one for b.Done make 5;
    // a.Init already ran in the list's Init.
    EXPECT_EQ(RunLoop(list), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Init", "a.Step", "a.Step", "a.Done", "b.Init", "b.Step",
                                             "b.Done"}));
}

TEST(CProgressiveLoadVector, DoneOfOneAndInitOfNextShareAStep)
{
    std::vector<std::string> log;
    Task first("a", 1, log), second("b", 1, log);
    std::vector<ZUB::IProgressiveLoad*> tasks{&first, &second};
    ZUB::CProgressiveLoadVector list(&tasks);
    list.Init();
    EXPECT_TRUE(list.Step());
    log.clear();
    EXPECT_TRUE(list.Step());
    EXPECT_EQ(log, (std::vector<std::string>{"a.Done", "b.Init"}));
    EXPECT_FALSE(list.IsDone());
}

TEST(CProgressiveLoadVector, TaskAlreadyDoneCostsOneStep)
{
    std::vector<std::string> log;
    Task empty("a", 0, log), real("b", 1, log);
    std::vector<ZUB::IProgressiveLoad*> tasks{&empty, &real};
    ZUB::CProgressiveLoadVector list(&tasks);
    // The steps are a.Done with b.Init, then b.Step, then b.Done; a.Step never runs.
    EXPECT_EQ(RunLoop(list), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Init", "a.Done", "b.Init", "b.Step", "b.Done"}));
    // After the last task neither Done nor Step reaches a task.
    log.clear();
    list.Done();
    EXPECT_FALSE(list.Step());
    EXPECT_TRUE(log.empty());
}

TEST(CProgressiveLoadVector, StepPassesTheTaskResultOn)
{
    std::vector<std::string> log;
    // One of the two steps is still left when Done is called below, so a.Done there comes from the
    // list's Done.
    Task failing("a", 2, log, false);
    std::vector<ZUB::IProgressiveLoad*> tasks{&failing};
    ZUB::CProgressiveLoadVector list(&tasks);
    list.Init();
    EXPECT_FALSE(list.Step());
    // Done in the middle closes the current task.
    list.Done();
    EXPECT_EQ(log.back(), "a.Done");
}

} // namespace
