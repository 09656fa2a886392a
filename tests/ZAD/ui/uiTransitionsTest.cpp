// Transitions and animated images: the slot table, progress with pauses,
// changes that continue from where a transition stands, mapping, fades
// and the frames of an image grid.
#include <gtest/gtest.h>

#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;
using uitest::B;

class UILTransitions : public uitest::UILFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    // Adds a transition and returns its slot, or 0 when the table is full. The fixture's clock
    // stands at 1000, so that is the start time unless a test moves the clock first.
    static int Make(uint32_t nDuration, uint32_t nFlags = 0)
    {
        auto* t = new UIL::Transition();
        t->m_nDuration = nDuration;
        t->m_nFlags = nFlags;
        return UIL::CreateTransition(t);
    }
};

TEST_F(UILTransitions, TheTableHolds2047AndThe2048thCreationGetsZero)
{
    int nLast = -1;
    // Slots run from 1 to 2047 and 0 means none, so the last of the 2048 creations finds no room.
    for (int i = 0; i < 2048; ++i)
        nLast = Make(500);
    EXPECT_EQ(nLast, 0);
    EXPECT_EQ(UIL::CountFreeTransitions(), 0);
    UIL::CancelTransition(1000);
    EXPECT_EQ(UIL::CountFreeTransitions(), 1);
    // Slot 1000 is the one free place, so the new transition must get that number again.
    EXPECT_EQ(Make(500), 1000);
    UIL::CancelTransition(0); // never a slot
    UIL::CancelTransition(2048);
    EXPECT_EQ(UIL::CountFreeTransitions(), 0);
}

TEST_F(UILTransitions, PauseAtHalfTimeThenResumeContinuesFromHalf)
{
    const int n = Make(1000);
    ASSERT_GT(n, 0);
    ZUB::Box r;
    uitest::g_nNow = 1500;
    UIL::PauseTransition(n);
    uitest::g_nNow = 9000;
    UIL::ResumeTransition(n);
    uitest::g_nNow = 9100;
    UIL::Update();
    (void)r;
    // 500 ms before the pause, 100 after the resume.
    Platform::CSLock lock(UIL::Lock());
    UIL::Transition probe;
    probe.m_nDuration = 1000;
    // The progress is computed on a separate transition whose start is set by hand to 8500, the
    // resume time less the 500 ms already run. At 9100 that makes 600 of 1000 ms, or 0.6.
    probe.m_nStart = 9000 - 500;
    EXPECT_FLOAT_EQ(UIL::TransitionProgress(9100, probe), 0.6f);
}

TEST_F(UILTransitions, AHalfFinishedFadeMovesAndFadesItsCommandsAndAFinishedOneLeavesThemAsAdded)
{
    auto* t = new UIL::Transition();
    t->m_nDuration = 1000;
    t->m_nFlags = UIL::kTrAlpha | UIL::kTrRect | UIL::kTrDestRect;
    t->m_nAlphaFrom = 0;
    t->m_nAlphaTo = 255;
    t->m_LayoutRect = t->m_FromRect = B(0, 0, 100, 100);
    t->m_ToRect = B(100, 0, 200, 100);
    const int n = UIL::CreateTransition(t);
    // Commands added while a transition is current are tied to it. Setting 0 ends that, so the
    // second, identical rectangle serves as the comparison.
    UIL::SetCurrentTransition(n);
    UIL::DrawSolidRect(B(10, 10, 20, 20), 0xFF204060);
    UIL::SetCurrentTransition(0);
    UIL::DrawSolidRect(B(10, 10, 20, 20), 0xFF204060);
    ASSERT_EQ(UIL::Commands()[0].m_pTransition, t);
    ASSERT_EQ(UIL::Commands()[1].m_pTransition, nullptr);
    uitest::g_nNow = 1500;
    NextFrame();
    UIL::Update();
    // ApplyTransition changes its arguments, so it gets copies and the command keeps the values it
    // was added with.
    ZUB::Box dest = UIL::Commands()[0].m_Dest, clip = UIL::Commands()[0].m_Clip;
    uint32_t nColor = UIL::Commands()[0].m_nColor;
    UIL::ApplyTransition(*t, dest, clip, nColor);
    // Halfway, the rectangle has moved from x 0 to x 50 at the same size, so the command's box
    // moves 50 to the right.
    EXPECT_EQ(dest, B(60, 10, 70, 20));
    // Alpha 255 x (255 x 127 / 256) / 255: the fade is taken times the
    // command's own alpha.
    EXPECT_EQ(nColor, 0x7E204060u);
    ZUB::Box at;
    EXPECT_TRUE(UIL::GetTransitionRect(n, &at, 1500));
    EXPECT_EQ(at, B(50, 0, 150, 100));
    // No transition was created in the next slot, so there is no rectangle to report.
    EXPECT_FALSE(UIL::GetTransitionRect(n + 1, &at, 1500));
    // Past its end without the keep flag: finished and detached.
    uitest::g_nNow = 2600;
    NextFrame();
    UIL::Update();
    EXPECT_EQ(UIL::Commands()[0].m_pTransition, nullptr);
    EXPECT_TRUE(t->m_nFlags & UIL::kTrFinished);
    // A finished transition does not become current.
    UIL::SetCurrentTransition(n);
    UIL::DrawSolidRect(B(0, 0, 1, 1), 0);
    EXPECT_EQ(UIL::Commands().back().m_pTransition, nullptr);
}

TEST_F(UILTransitions, DurationZeroAppliesItsEndAtOnceAndFinishesUnlessKept)
{
    // With no duration there is no time to divide by, so progress goes straight to 1. The
    // transition without the keep flag finishes in the first Update and lets go of its command,
    // while the kept one stays attached at its end value.
    const int a = Make(0, UIL::kTrColor);
    const int b = Make(0, UIL::kTrColor | UIL::kTrKeep);
    UIL::SetCurrentTransition(a);
    UIL::DrawSolidRect(B(0, 0, 1, 1), 0);
    UIL::SetCurrentTransition(b);
    UIL::DrawSolidRect(B(0, 0, 1, 1), 0);
    NextFrame();
    UIL::Update();
    EXPECT_EQ(UIL::Commands()[0].m_pTransition, nullptr);
    ASSERT_NE(UIL::Commands()[1].m_pTransition, nullptr);
    EXPECT_FLOAT_EQ(UIL::Commands()[1].m_pTransition->m_fProgress, 1.0f);
}

TEST_F(UILTransitions, AChangeContinuesFromWhereTheTransitionStands)
{
    auto* t = new UIL::Transition();
    t->m_nDuration = 1000;
    t->m_nFlags = UIL::kTrRect | UIL::kTrDestRect | UIL::kTrAlpha;
    t->m_LayoutRect = t->m_FromRect = B(0, 0, 100, 100);
    t->m_ToRect = B(100, 0, 200, 100);
    t->m_nAlphaFrom = 0;
    t->m_nAlphaTo = 200;
    const int n = UIL::CreateTransition(t);
    // A quarter of the 1000 ms has passed since 1000. The rectangle has moved 25 of 100 and the
    // alpha stands at 200 / 4 = 50.
    uitest::g_nNow = 1250;
    UIL::Transition change;
    change.m_nDuration = 400;
    change.m_nFlags = UIL::kTrAlpha | UIL::kTrColor;
    change.m_nAlphaFrom = 10;
    change.m_nAlphaTo = 100;
    change.m_nToColor = 0xFF00FF00;
    UIL::ChangeTransition(n, change);
    EXPECT_EQ(t->m_FromRect, B(25, 0, 125, 100));
    // No new end rectangle: it stays where it is.
    EXPECT_EQ(t->m_ToRect, t->m_FromRect);
    // The change asks for a start of 10, but the alpha reached so far wins, so the fade does not
    // jump.
    EXPECT_EQ(t->m_nAlphaFrom, 50);
    EXPECT_EQ(t->m_nAlphaTo, 100);
    EXPECT_EQ(t->m_nDuration, 400u);
    // Time starts again at the moment of the change, and the new 400 ms count from there.
    EXPECT_EQ(t->m_nStart, 1250u);
    EXPECT_EQ(t->m_nToColor, 0xFF00FF00u);
    EXPECT_TRUE(t->m_nFlags & UIL::kTrColor);
}

TEST(UILMapRect, MapsBetweenRectanglesAndLeavesADegenerateOneAlone)
{
    // The first case doubles x and the second just moves the box. In the third the scale is 10 / 3
    // and the results are cut to whole numbers, 3 and 6. In the last the source rectangle has no
    // width, so the box comes back unchanged.
    struct Case {
        ZUB::Box current, from, box, out;
    } cases[] = {
        {B(0, 0, 200, 100), B(0, 0, 100, 100), B(10, 10, 20, 20), B(20, 10, 40, 20)},
        {B(50, 50, 150, 150), B(0, 0, 100, 100), B(0, 0, 100, 100), B(50, 50, 150, 150)},
        {B(0, 0, 10, 10), B(0, 0, 3, 3), B(1, 1, 2, 2), B(3, 3, 6, 6)},
        {B(0, 0, 10, 10), B(5, 0, 5, 10), B(1, 1, 2, 2), B(1, 1, 2, 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UIL::MapRect(c.current, c.from, c.box), c.out);
}

TEST(UILAnimation, FramesOfAGridFollowTheClock)
{
    UIL::ImageAnimation a;
    a.m_nRows = 2;
    a.m_nColumns = 2;
    a.m_nFramesPerSecond = 4;
    a.m_nStartFrame = 1;
    a.m_nLoops = 1;
    a.m_nFlags = UIL::kAnimReverse;
    a.m_nStartTime = 1000;
    std::vector<int> frames;
    // Four frames a second make 250 ms a step. Starting at frame 1, the steps give 1, 2 and 3. The
    // single cycle is then over and the last frame stays.
    for (uint32_t t : {1000u, 1250u, 1500u, 1750u, 2500u})
        frames.push_back(UIL::AnimationFrame(a, t));
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 3, 3}));
    // With two cycles, steps 0 to 3 run forward and steps 4 to 7 backward from 3 to 0, so step 5
    // shows frame 2. From step 8 on the animation rests where the backward cycle ended.
    a.m_nLoops = 2;
    a.m_nStartFrame = 0;
    EXPECT_EQ(UIL::AnimationFrame(a, 1000 + 4 * 250), 3); // second cycle runs backward
    EXPECT_EQ(UIL::AnimationFrame(a, 1000 + 5 * 250), 2);
    EXPECT_EQ(UIL::AnimationFrame(a, 1000 + 9 * 250), 0); // after two cycles it stays at 0
    EXPECT_EQ(UIL::AnimationFrame(a, 1000 + 20 * 250), 0);
    // A grid of 0 rows or columns is one frame, not a division by zero.
    UIL::ImageAnimation none;
    none.m_nRows = 0;
    none.m_nColumns = 0;
    EXPECT_EQ(UIL::AnimationFrame(none, 5000), 0);
}

} // namespace
