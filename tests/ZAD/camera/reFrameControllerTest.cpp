/*
 * Checks how camera controllers attach to a frame, how a camera step carries the frame into the
 * game's camera record, and how cameras are written to a file and read back. The current
 * controller is shared state, and putting another in its place destroys the previous one, so the
 * tests hand it objects made with new. The file tests instead keep their cameras on the stack and
 * pass them straight to the save call. A camera that comes from a load belongs to the caller, who
 * deletes it.
 */
#include "ZAD/camera/reFrameController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../ZOK/app/appTestWorld.h"
#include "ZAD/camera/reCamera3p.h"
#include "ZAD/camera/reCameraFly.h"
#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/world/geSaveGame.h"
#include "reCameraTestUtil.h"

namespace {

// A controller that counts what the base asks of it.
class Counting : public ZAD::FrameController {
public:
    explicit Counting(int* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
    ~Counting() override
    {
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }
    void SyncFromCamera() override { ++m_nSyncs; }
    void ResetInput() override { ++m_nResets; }
    void Update(float) override {}
    int m_nSyncs = 0;
    int m_nResets = 0;
    int* m_pDestroyed;
};

struct ControllerTest : ::testing::Test {
    // Runs before m_Frame is destroyed, which matters because a bound controller keeps a pointer
    // to that frame.
    ~ControllerTest() override { ZAD::ClearFrameController(); }
    ZOK::CameraFrame m_Frame;
};

TEST_F(ControllerTest, TagsAreTheFourCharactersBigEndian)
{
    EXPECT_EQ(ZAD::kTagRtsCam, 0x63727473u);
    EXPECT_EQ(ZAD::kTagFrameController, 0x6663746Cu);
    EXPECT_EQ(ZAD::kTagFlyingCam, 0x63666C79u);
    EXPECT_EQ(ZAD::kTagMaxCam, 0x636D6178u);
    EXPECT_EQ(ZAD::kTagThirdPersonCam, 0x63337264u);
}

TEST_F(ControllerTest, BindingSyncsOnlyFromAFrameWithAView)
{
    Counting c;
    c.SetFrame(&m_Frame); // x is NaN: no view yet
    EXPECT_EQ(c.m_nSyncs, 0);
    c.SetFrame(nullptr);
    EXPECT_EQ(c.m_nResets, 1);
    c.SetFrame(nullptr); // not bound: nothing to reset
    EXPECT_EQ(c.m_nResets, 1);
    // A number in x alone makes the frame count as having a view; the next binding therefore
    // syncs.
    m_Frame.m_Position[0] = 1.0f;
    c.SetFrame(&m_Frame);
    EXPECT_EQ(c.m_nSyncs, 1);
}

TEST_F(ControllerTest, SwitchingCarriesTheLockAndKeepsTheSameObject)
{
    int nDestroyed = 0;
    auto* pFirst = new Counting(&nDestroyed);
    // x is still NaN here, so this first binding does not sync. The single sync counted below
    // comes from the second binding.
    ZAD::SetFrameController(pFirst, m_Frame);
    EXPECT_FALSE(pFirst->IsLocked());
    pFirst->Lock();
    m_Frame.m_Position[0] = 0.0f;
    // The same object again: unbound and bound, synced, not destroyed.
    ZAD::SetFrameController(pFirst, m_Frame);
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_EQ(pFirst->m_nResets, 1);
    EXPECT_EQ(pFirst->m_nSyncs, 1);
    auto* pSecond = new Counting(&nDestroyed);
    ZAD::SetFrameController(pSecond, m_Frame);
    EXPECT_EQ(nDestroyed, 1);
    // The lock was set on the first controller only, so the switch must read it before that object
    // is gone.
    EXPECT_TRUE(pSecond->IsLocked());
    EXPECT_EQ(pSecond->GetFrame(), &m_Frame);
    EXPECT_EQ(ZAD::GetFrameController(), pSecond);
}

TEST_F(ControllerTest, ViewStraightDownStaysFinite)
{
    // The arguments are target, eye and up. The eye is 50 m straight above the target, so the view
    // direction is parallel to up and their cross product is zero; normalizing it without a
    // special case would give NaN.
    ZAD::SetFrameLookAt(m_Frame, {10.0f, 20.0f, 0.0f}, {10.0f, 20.0f, 50.0f}, {0.0f, 0.0f, 1.0f});
    for (float f : m_Frame.m_Rotation)
        EXPECT_TRUE(std::isfinite(f));
    EXPECT_FLOAT_EQ(ZAD::FrameForward(m_Frame).z, -1.0f);
    EXPECT_FLOAT_EQ(gfx::Dot(ZAD::FrameRight(m_Frame), ZAD::FrameForward(m_Frame)), 0.0f);
    EXPECT_FLOAT_EQ(gfx::Length(ZAD::FrameRight(m_Frame)), 1.0f);
    EXPECT_FLOAT_EQ(gfx::Length(ZAD::FrameUp(m_Frame)), 1.0f);
}

TEST_F(ControllerTest, CameraStepCopiesTheFrameIntoTheRecord)
{
    ZAD::SetFrameLookAt(m_Frame, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
    ZAD::RunCameraStep(m_Frame, 0.0f);
    const ZAD::CameraRecord& r = ZAD::GetGameCameraRecord();
    EXPECT_EQ(r.m_Frame.m_Pos, ZAD::FramePosition(m_Frame));
    // Row 2 is the view direction, here (0, 0.707, -0.707). With the eye at (0, 0, 10), the view
    // matrix's z translation checked below is 7.07.
    EXPECT_EQ(r.m_Frame.m_Rows[2], ZAD::FrameForward(m_Frame));
    // The view matrix maps the eye to the origin.
    EXPECT_NEAR(r.m_View.m[3][2], -gfx::Dot(ZAD::FramePosition(m_Frame), ZAD::FrameForward(m_Frame)), 1e-4f);
}

// Gives an empty string when the file cannot be opened, which the size check of a caller then
// reports.
std::string ReadFile(const char* szPath)
{
    std::ifstream f(szPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST_F(ControllerTest, CameraFileRoundTripsTheStrategyCamera)
{
    ZOKTest::TempWorld world;
    zadtest::FakeInput input;
    ZAD::RtsCam cam;
    // The numbers are exact in binary floating point, so the loaded values can be compared with
    // EXPECT_EQ. The height set below agrees with the two points: 30 - 4 = 26.
    cam.m_Eye = {1.5f, 2.5f, 30.0f};
    cam.m_LookAt = {1.5f, 42.5f, 4.0f};
    cam.m_fHeight = 26.0f;
    cam.m_fMinHeight = 12.0f;
    cam.m_bInvertY = true;
    cam.m_nUpDownSpeed = 9;
    cam.m_fMoveTimeLeft = 0.25f;
    cam.m_fFixedZoom = 1.25f;
    cam.Lock();
    m_Frame.m_Position[0] = 7.0f;
    ASSERT_TRUE(ZOK::SaveCamera("camera.bin", m_Frame, &cam));
    const std::string bytes = ReadFile("camera.bin");
    // 13 floats, the tag, the lock byte, 18 floats, 4 bools, 5 int32, 11 floats.
    ASSERT_EQ(bytes.size(), 13u * 4 + 4 + 1 + 18 * 4 + 4 + 5 * 4 + 11 * 4);
    // The tag follows the 13 floats of the frame, at 13 * 4 = 52. Its value has 'c' in the top
    // byte and is stored low byte first, so the characters appear reversed.
    EXPECT_EQ(bytes.substr(52, 4), std::string("strc"));

    ZOK::CameraFrame back;
    ZUB::IPersistent* pRead = nullptr;
    ASSERT_TRUE(ZOK::LoadCamera("camera.bin", back, &pRead));
    // x was 7 when saved but comes back as NaN, so the frame has no view and binding a controller
    // to it does not sync over the state just loaded.
    EXPECT_TRUE(std::isnan(back.m_Position[0]));
    auto* pCam = dynamic_cast<ZAD::RtsCam*>(pRead);
    ASSERT_NE(pCam, nullptr);
    EXPECT_TRUE(pCam->IsLocked());
    EXPECT_EQ(pCam->GetFrame(), nullptr);
    EXPECT_EQ(pCam->m_Eye, cam.m_Eye);
    EXPECT_EQ(pCam->m_LookAt, cam.m_LookAt);
    EXPECT_EQ(pCam->m_fMinHeight, 12.0f);
    EXPECT_TRUE(pCam->m_bInvertY);
    EXPECT_EQ(pCam->m_nUpDownSpeed, 9);
    EXPECT_EQ(pCam->m_fMoveTimeLeft, 0.25f);
    EXPECT_EQ(pCam->m_fFixedZoom, 1.25f);
    delete pRead;
}

TEST_F(ControllerTest, DamagedCameraFileIsRefusedAndTheCameraKeepsItsState)
{
    ZOKTest::TempWorld world;
    zadtest::FakeInput input;
    ZAD::RtsCam cam;
    ASSERT_TRUE(ZOK::SaveCamera("camera.bin", m_Frame, &cam));
    const std::string bytes = ReadFile("camera.bin");
    // Dropping 3 bytes leaves the last 4-byte float incomplete. Everything before it is still
    // readable, so the load can fail only at the very end and must still hand out no object and
    // leave the frame's x at 5.
    ZOKTest::TempWorld::Write("camera.bin", bytes.substr(0, bytes.size() - 3));
    ZOK::CameraFrame back;
    back.m_Position[0] = 5.0f;
    ZUB::IPersistent* pRead = nullptr;
    EXPECT_FALSE(ZOK::LoadCamera("camera.bin", back, &pRead));
    EXPECT_EQ(pRead, nullptr);
    EXPECT_EQ(back.m_Position[0], 5.0f);
}

TEST_F(ControllerTest, EveryKindLoadsBackAsItsKindWithItsLock)
{
    ZOKTest::TempWorld world;
    zadtest::FakeInput input;
    ZAD::RtsCam rts;
    ZAD::FlyingCam fly;
    ZAD::MaxCam max;
    ZAD::ThirdPersonCam third;
    ZAD::FrameController* aKinds[] = {&rts, &fly, &max, &third};
    for (ZAD::FrameController* p : aKinds) {
        for (bool bLocked : {false, true}) {
            bLocked ? p->Lock() : p->Unlock();
            ASSERT_TRUE(ZOK::SaveCamera("camera.bin", m_Frame, p));
            ZUB::IPersistent* pRead = nullptr;
            ASSERT_TRUE(ZOK::LoadCamera("camera.bin", m_Frame, &pRead));
            auto* pBack = dynamic_cast<ZAD::FrameController*>(pRead);
            ASSERT_NE(pBack, nullptr);
            // The kind has to come from the tag in the file, since the load call is not told which
            // class to expect.
            EXPECT_EQ(pBack->GetClassTag(), p->GetClassTag());
            EXPECT_EQ(pBack->IsLocked(), bLocked);
            delete pRead;
        }
    }
}

// The third-person camera's record: after the base, two timed floats (start
// and end value, start and end time) and four timed points (start and end
// point, three int32 each, start and end time), in thousandths of a metre.
TEST_F(ControllerTest, CameraFileHoldsTheThirdPersonRampsFieldByField)
{
    ZOKTest::TempWorld world;
    // Holds the clock at 100, so the eye's 400 long ramp runs from 100 to 500 and the stored times
    // are predictable.
    ZAD::SetCameraClocks(true, 100, 0);
    ZAD::ThirdPersonCam cam;
    cam.SetEye(ZUB::Point(1234, 5, 6), 400);
    cam.SetRoll(30.0f, 0);
    ASSERT_TRUE(ZOK::SaveCamera("camera.bin", m_Frame, &cam));
    const std::string bytes = ReadFile("camera.bin");
    ASSERT_EQ(bytes.size(), 13u * 4 + 4 + 1 + 2 * 16 + 4 * 32);
    // Copies the bytes because the lock byte puts the later fields on odd offsets, where reading
    // through an int pointer would be misaligned.
    auto intAt = [&](size_t n) {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + n, 4);
        return v;
    };
    // The eye is the second of the four points: 57 bytes of frame, tag and lock, 32 of timed
    // floats and 32 of the first point give 121. Within a point the end x is at 12, after the
    // three start coordinates, and the times are at 24 and 28.
    const size_t nEye = 13 * 4 + 4 + 1 + 2 * 16 + 32;
    EXPECT_EQ(intAt(nEye + 12), 12340); // the eye's end x
    EXPECT_EQ(intAt(nEye + 24), 100);   // its start time
    EXPECT_EQ(intAt(nEye + 28), 500);   // and end time
    ZOK::CameraFrame back;
    ZUB::IPersistent* pRead = nullptr;
    ASSERT_TRUE(ZOK::LoadCamera("camera.bin", back, &pRead));
    auto* pCam = dynamic_cast<ZAD::ThirdPersonCam*>(pRead);
    ASSERT_NE(pCam, nullptr);
    ZAD::SetCameraClocks(true, 300, 0);
    // At 300 the ramp is half done, (300 - 100) / 400 = 0.5. Starting from 0, the eye's x is 6170
    // thousandths, which is 617 game units. The roll had a duration of 0 and is already at its
    // end.
    EXPECT_EQ(pCam->GetEye().x, 617);
    EXPECT_EQ(pCam->GetRoll(), 30.0f);
    delete pRead;
    // The clocks are shared, so the fixed time is switched off before other tests run.
    ZAD::SetCameraClocks(false, 0, 0);
}

// The point under the cursor follows the strategy and orbit cameras only.
TEST_F(ControllerTest, CameraStepFindsTheCursorPointForStrategyAndOrbitCameras)
{
    zadtest::FakeInput input;
    zadtest::FakeGround ground{100000, 100000};
    struct Case {
        ZAD::FrameController* pController;
        bool bFollows;
    } cases[] = {{new ZAD::RtsCam(), true},
                 {new ZAD::MaxCam(), true},
                 {new ZAD::FlyingCam(), false},
                 {new ZAD::ThirdPersonCam(), false}};
    for (const Case& c : cases) {
        const ZUB::Point sentinel(1, 2, 3);
        // Set again for each case, so that a point found for one camera cannot pass for a result
        // of the next.
        ZAD::GetPickContext().m_CursorPoint = sentinel;
        // The eye is 40 m up and looks at the ground 20 m further along y. The cursor is in the
        // middle of the view, so its ray meets the ground near (50000, 52000) in game units,
        // inside the realm and far from the sentinel.
        ZAD::SetFrameLookAt(m_Frame, {500.0f, 520.0f, 0.0f}, {500.0f, 500.0f, 40.0f}, {0.0f, 0.0f, 1.0f});
        const uint32_t nTag = c.pController->GetClassTag();
        ZAD::SetFrameController(c.pController, m_Frame);
        ZAD::RunCameraStep(m_Frame, 0.0f);
        EXPECT_EQ(ZAD::GetPickContext().m_CursorPoint != sentinel, c.bFollows) << std::hex << nTag;
    }
    // Lets the last controller go while the input and ground are still registered; the fixture's
    // destructor would do so only after both are gone.
    ZAD::ClearFrameController();
}

} // namespace
