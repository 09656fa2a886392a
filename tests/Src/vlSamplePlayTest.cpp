// The sample played as a person plays it, in a real window: select the
// peasant with a box and with a click, send it somewhere with a right click,
// save from the menu, send it away again, load from the menu, enter and
// leave the editor, quit from the menu. The sample reports each of these as a "play:" line in the log; the
// test reads the unit's place on the screen and in the world from them.
#include <algorithm>
#include <cstdio>

#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

class SamplePlay : public WindowedRun {
protected:
    // Waits up to 60 seconds for a log line that holds the text after the
    // offset nFrom; true when it comes, with the rest of that line in rest
    // and the line's end in m_nLineEnd (the next wait starts there).
    bool WaitForLine(const std::string& text, size_t nFrom, std::string& rest)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::string log = Log();
            const size_t nAt = log.find(text, nFrom);
            if (nAt != std::string::npos && log.find('\n', nAt) != std::string::npos) {
                m_nLineEnd = log.find('\n', nAt);
                rest = log.substr(nAt + text.size(), m_nLineEnd - nAt - text.size());
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline || !Running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    bool WaitForLine(const std::string& text, size_t nFrom)
    {
        std::string rest;
        return WaitForLine(text, nFrom, rest);
    }

    // The first "(x, y)" after the marker in the text; false without one.
    static bool PointAfter(const std::string& text, const std::string& marker, int& nX, int& nY)
    {
        const size_t nAt = text.find(marker);
        return nAt != std::string::npos && std::sscanf(text.c_str() + nAt + marker.size(), " (%d, %d)", &nX, &nY) == 2;
    }

    // Opens the menu with Escape and clicks its entry.
    void ChooseFromMenu(const std::string& entry)
    {
        Key("Escape");
        std::string menu;
        ASSERT_TRUE(WaitForLine("sample: play: menu opened: ", m_nLineEnd, menu)) << Log();
        int nX = 0, nY = 0;
        ASSERT_TRUE(PointAfter(menu, entry + " at", nX, nY)) << menu;
        Click(nX, nY);
        ASSERT_TRUE(WaitForLine("sample: play: menu: " + entry, m_nLineEnd)) << Log();
    }

    // Pixels of the selection mark's yellow within the square of the given
    // half side about a point of the window.
    int MarkPixelsNear(int nX, int nY, int nHalf)
    {
        RgbImage image;
        if (!Grab(image))
            return -1;
        int nCount = 0;
        for (int y = std::max(0, nY - nHalf); y < std::min(image.m_nHeight, nY + nHalf); ++y)
            for (int x = std::max(0, nX - nHalf); x < std::min(image.m_nWidth, nX + nHalf); ++x) {
                const uint8_t* p = &image.m_Pixels[3 * (size_t(y) * image.m_nWidth + x)];
                nCount += p[0] > 230 && p[1] > 200 && p[1] < 245 && p[2] < 110;
            }
        return nCount;
    }

    size_t m_nLineEnd = 0;
};

TEST_F(SamplePlay, SelectOrderWalkSaveLoadAndQuitInTheWindow)
{
    SetQuitAfterSeconds("0");
    ASSERT_TRUE(StartInWindow()) << Log();
    // The peasant's first errand ends in the middle of the view; the sample
    // says where it stands on the screen.
    std::string line;
    ASSERT_TRUE(WaitForLine("sample: play: arrived: Peasant ", 0, line)) << Log();
    int nX = 0, nY = 0;
    ASSERT_TRUE(PointAfter(line, "on screen", nX, nY)) << line;
    const int nUnmarked = MarkPixelsNear(nX, nY, 60);

    // A box dragged round it selects it; a click on the ground beside it
    // selects nothing; a click on its body selects it and marks it.
    Drag(nX - 60, nY - 90, nX + 60, nY + 30);
    EXPECT_TRUE(WaitForLine("sample: play: selected 1 unit(s) by box", m_nLineEnd)) << Log();
    Click(nX + 150, nY + 60);
    EXPECT_TRUE(WaitForLine("sample: play: selected 0 unit(s) by click", m_nLineEnd)) << Log();
    Click(nX, nY - 15);
    ASSERT_TRUE(WaitForLine("sample: play: selected 1 unit(s) by click", m_nLineEnd)) << Log();
    // The window shows the mark from the next presented frame on, which a
    // loaded machine may present late.
    int nMarked = MarkPixelsNear(nX, nY, 60);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         nMarked <= nUnmarked + 40 && std::chrono::steady_clock::now() < deadline;
         nMarked = MarkPixelsNear(nX, nY, 60))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(nMarked, nUnmarked + 40) << "the selection mark is drawn round the unit";

    // A right click on the ground to its left sends it there along a path;
    // it arrives on the target's pathfinding cell (50 units).
    Click(nX - 140, nY + 40, 3);
    ASSERT_TRUE(WaitForLine("sample: play: order: Peasant ", m_nLineEnd, line)) << Log();
    int nTargetX = 0, nTargetY = 0;
    ASSERT_TRUE(PointAfter(line, "walks to", nTargetX, nTargetY)) << line;
    ASSERT_TRUE(WaitForLine("sample: play: arrived: Peasant ", m_nLineEnd, line)) << Log();
    int nAtX = 0, nAtY = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "(%d, %d)", &nAtX, &nAtY), 2) << line;
    EXPECT_LE(std::abs(nAtX - nTargetX), 50) << line;
    EXPECT_LE(std::abs(nAtY - nTargetY), 50) << line;
    // A right click on the sky beyond the map's far edge orders nothing (no
    // ground of the map shows there): the unit stays.
    Click(400, 30, 3);
    EXPECT_TRUE(WaitForLine("sample: play: order: no ground under (400, 30)", m_nLineEnd)) << Log();

    // Saved there, sent away again, loaded: it stands where it was saved.
    ChooseFromMenu("Save");
    std::string saved;
    ASSERT_TRUE(WaitForLine("sample: play: saving, peasants at ", m_nLineEnd, saved)) << Log();
    EXPECT_NE(saved.find("(" + std::to_string(nAtX) + ", " + std::to_string(nAtY) + ")"), std::string::npos) << saved;
    Click(nX + 120, nY - 30, 3);
    ASSERT_TRUE(WaitForLine("sample: play: order: Peasant ", m_nLineEnd)) << Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ChooseFromMenu("Load");
    std::string loaded;
    ASSERT_TRUE(WaitForLine("sample: play: loaded, peasants at ", m_nLineEnd, loaded)) << Log();
    EXPECT_EQ(loaded, saved);

    // F9 enters the editor and leaves it again (the keys pass the game's
    // own handler).
    Key("F9");
    EXPECT_TRUE(WaitForLine("sample: editor: entered", m_nLineEnd)) << Log();
    Key("F9");
    EXPECT_TRUE(WaitForLine("sample: editor: left", m_nLineEnd)) << Log();

    ChooseFromMenu("Quit");
    EXPECT_EQ(WaitForExit(), 0) << Log();
}

// A save from the menu leaves the view alone: the window shows the same
// picture after it, a right click at the same pixel lands on the same
// ground as before it, and a click on the unit where it is drawn selects it.
TEST_F(SamplePlay, ASaveFromTheMenuKeepsTheViewThatIsDrawnAndPicked)
{
    SetQuitAfterSeconds("0");
    ASSERT_TRUE(StartInWindow()) << Log();
    // The scripted rounds before the player's turn are slow under the
    // sanitizers on a busy machine.
    std::string line;
    bool bArrived = false;
    for (int nMinute = 0; nMinute < 3 && !bArrived; ++nMinute)
        bArrived = WaitForLine("sample: play: arrived: Peasant ", 0, line);
    ASSERT_TRUE(bArrived) << Log();
    int nX = 0, nY = 0;
    ASSERT_TRUE(PointAfter(line, "on screen", nX, nY)) << line;
    Click(nX, nY - 15);
    ASSERT_TRUE(WaitForLine("sample: play: selected 1 unit(s) by click", m_nLineEnd)) << Log();
    // Where a right click at one pixel lands, and the unit's place on the
    // screen once it stands there.
    const int nOrderX = nX - 140, nOrderY = nY + 40;
    Click(nOrderX, nOrderY, 3);
    ASSERT_TRUE(WaitForLine("sample: play: order: Peasant ", m_nLineEnd, line)) << Log();
    int nTargetX = 0, nTargetY = 0;
    ASSERT_TRUE(PointAfter(line, "walks to", nTargetX, nTargetY)) << line;
    ASSERT_TRUE(WaitForLine("sample: play: arrived: Peasant ", m_nLineEnd, line)) << Log();
    ASSERT_TRUE(PointAfter(line, "on screen", nX, nY)) << line;
    MoveTo(nOrderX, nOrderY);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    RgbImage before;
    ASSERT_TRUE(Grab(before));

    ChooseFromMenu("Save");
    ASSERT_TRUE(WaitForLine("sample: play: saving, peasants at ", m_nLineEnd)) << Log();
    MoveTo(nOrderX, nOrderY);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    RgbImage after;
    ASSERT_TRUE(Grab(after));
    ASSERT_EQ(after.m_nWidth, before.m_nWidth);
    ASSERT_EQ(after.m_nHeight, before.m_nHeight);
    // Only what moves by itself (grass in the wind, the water, the unit
    // breathing) may differ.
    size_t nSame = 0;
    for (size_t i = 0; i + 2 < before.m_Pixels.size(); i += 3)
        nSame += std::abs(before.m_Pixels[i] - after.m_Pixels[i]) <= 8 &&
                 std::abs(before.m_Pixels[i + 1] - after.m_Pixels[i + 1]) <= 8 &&
                 std::abs(before.m_Pixels[i + 2] - after.m_Pixels[i + 2]) <= 8;
    EXPECT_GE(nSame * 100, before.m_Pixels.size() / 3 * 90)
        << "the view drawn after the save is another: " << nSame << " of " << before.m_Pixels.size() / 3
        << " pixels kept";

    // The ground under the same pixel, and the unit where it is drawn.
    Click(nOrderX, nOrderY, 3);
    ASSERT_TRUE(WaitForLine("sample: play: order: Peasant ", m_nLineEnd, line)) << Log();
    int nAgainX = 0, nAgainY = 0;
    ASSERT_TRUE(PointAfter(line, "walks to", nAgainX, nAgainY)) << line;
    EXPECT_EQ(nAgainX, nTargetX) << line;
    EXPECT_EQ(nAgainY, nTargetY) << line;
    Click(nX + 150, nY + 60);
    ASSERT_TRUE(WaitForLine("sample: play: selected 0 unit(s) by click", m_nLineEnd)) << Log();
    Click(nX, nY - 15);
    EXPECT_TRUE(WaitForLine("sample: play: selected 1 unit(s) by click", m_nLineEnd)) << Log();
}

} // namespace
