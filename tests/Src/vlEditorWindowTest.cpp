// The map editor in a real window, used as a map maker uses it: F9, a brush
// by its key, a drag across the ground, undo and redo by the keyboard, the
// map saved with Ctrl+S, and the program started again on the saved world.
// GCC 12 at -O1 reports a "may be used uninitialized" inside <regex>'s own
// automaton; the library's code is not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "vlCloseRequest.h"
#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

// "editor: <what> at x y, height h" as the sample's editor reports it.
struct GroundReport {
    int x = 0, y = 0, height = -1;
};

class EditorWindow : public WindowedRun {
protected:
    // A case that clicks the pixels of an 800 x 600 window (ground near the
    // house) asks the copy's configuration for that size: a person's run
    // keeps the configured size.
    void UseAWindowOf800x600()
    {
        std::string config = ReadText(m_Game + "/config.ini");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"Width = 1024", "Width = 800"},
                                       std::pair<std::string, std::string>{"Height = 768", "Height = 600"}}) {
            const size_t nAt = config.find(from);
            ASSERT_NE(nAt, std::string::npos) << from;
            config.replace(nAt, from.size(), to);
        }
        Write(m_Game + "/config.ini", config);
    }

    // Waits up to 60 seconds for the pattern in the log after what earlier
    // waits have read; the match, and the log read up to its end.
    bool WaitAfter(const std::string& pattern, std::smatch& match, std::string& log, int nSeconds = 60)
    {
        const std::regex re(pattern);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        for (;;) {
            log = Log();
            const auto from = log.cbegin() + static_cast<std::ptrdiff_t>(std::min(m_nSeen, log.size()));
            if (std::regex_search(from, log.cend(), match, re)) {
                m_nSeen = static_cast<size_t>(match[0].second - log.cbegin());
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline || !Running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    bool WaitAfter(const std::string& pattern, int nSeconds = 60)
    {
        std::smatch match;
        std::string log;
        return WaitAfter(pattern, match, log, nSeconds);
    }
    // The next report of the kind.
    bool NextReport(const std::string& what, GroundReport& out)
    {
        std::smatch match;
        std::string log;
        if (!WaitAfter("sample: editor: " + what + " at (-?\\d+) (-?\\d+), height (-?\\d+)", match, log))
            return false;
        out = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
        return true;
    }
    // Starts the program on the sample and waits until its scripted rounds
    // (the editor's among them) are over and the window is the user's; the
    // rounds go by frames, which are slow under the sanitizers.
    void StartAndSettle()
    {
        m_nSeen = 0;
        m_WindowId.clear();
        ASSERT_TRUE(StartInWindow()) << Log();
        ASSERT_TRUE(WaitAfter("main loop starts")) << Log();
        // The sample's own editor round toggles the editor: it is waited
        // for when the frames run (a window whose device cannot reset draws
        // no frames, and the round then never starts).
        WaitAfter("sample: editor: the vertex push raised", 240);
    }
    // With the probe: the program started, the editor entered, the view
    // still and the placement brush chosen.
    void StartWithThePlaceBrush()
    {
        AddProbe();
        StartAndSettle();
        EnterEditor();
        ASSERT_TRUE(WaitForStillView()) << Log();
        Key("p");
        ASSERT_TRUE(WaitAfter("sample: editor: brush Place")) << Log();
    }
    // F9: the editor takes the mouse.
    void EnterEditor()
    {
        Key("F9");
        ASSERT_TRUE(WaitAfter("sample: editor: entered")) << Log();
    }

    // Grabs the window until every listed pixel (x, y, 0xRRGGBB) shows its
    // colour within 16 per channel, for up to 60 seconds (the interface is
    // drawn with the next frames).
    struct Pixel {
        int x, y;
        uint32_t nRgb;
    };
    bool WaitForPixels(const std::vector<Pixel>& pixels)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            RgbImage image;
            bool bAll = Grab(image);
            for (const Pixel& p : pixels) {
                if (!bAll || p.x >= image.m_nWidth || p.y >= image.m_nHeight) {
                    bAll = false;
                    break;
                }
                const uint8_t* q = &image.m_Pixels[3 * (size_t(p.y) * image.m_nWidth + p.x)];
                for (int c = 0; c < 3; ++c)
                    bAll = bAll && std::abs(int(q[c]) - int((p.nRgb >> (16 - 8 * c)) & 0xFF)) <= 16;
            }
            if (bAll)
                return true;
            if (std::chrono::steady_clock::now() > deadline || !Running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // F8 then logs every tree and house ("Class x y angle scale", sorted),
    // the size of the editor's selection, and the window pixel of the
    // ground under the last placed object.
    void AddProbe()
    {
        std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
            << "\nlocal probeKb = terminal.KbEvent\n"
               "function terminal.KbEvent(name, char, key, repeated)\n"
               "  if name == 'KbdKeyDown' and key == const.vkF8 then\n"
               "    local list = {}\n"
               "    for _, class in ipairs({'Tree', 'House'}) do\n"
               "      for _, obj in ipairs(game.GetObjects{classes = class}) do\n"
               "        local p = obj:GetPos()\n"
               "        list[#list + 1] = class .. ' ' .. p:x() .. ' ' .. p:y() .. ' ' .. obj:GetAngle() .. ' ' .. "
               "obj:GetScale()\n"
               "      end\n"
               "    end\n"
               "    table.sort(list)\n"
               "    local placed, at = editor.GetLastPlacedObjects()[1]\n"
               "    if placed and game.IsValid(placed) then\n"
               "      local p = placed:GetPos()\n"
               "      at = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p)))\n"
               "    end\n"
               "    local view = GameToScreen(point(1000, 1000, terrain.GetHeight(point(1000, 1000))))\n"
               "    SampleSay('editor: probe: ' .. table.concat(list, ', ') .. '; selected ' .. #editor.GetSel() .. "
               "'; placed at ' .. (at and at:x() .. ' ' .. at:y() or 'none') .. '; view ' .. "
               "(view and view:x() .. ' ' .. view:y() or 'none') .. ';')\n"
               "    return 'break'\n"
               "  end\n"
               "  return probeKb(name, char, key, repeated)\n"
               "end\n";
    }
    struct Probe {
        std::string m_Objects;
        int m_nSelected = -1;
        int m_nPlacedX = -1, m_nPlacedY = -1;
        std::string m_View; // the pixel of the ground at (1000, 1000)
    };
    bool ProbeNow(Probe& out)
    {
        Key("F8");
        std::smatch match;
        std::string log;
        if (!WaitAfter("sample: editor: probe: ([^;]*); selected (\\d+); placed at (none|-?\\d+ -?\\d+); view ([^;]*);",
                       match, log))
            return false;
        out.m_View = match[4];
        out.m_Objects = match[1];
        out.m_nSelected = std::stoi(match[2]);
        if (match[3] != "none")
            std::sscanf(match[3].str().c_str(), "%d %d", &out.m_nPlacedX, &out.m_nPlacedY);
        return true;
    }
    // Waits until the camera stands still (a camera glide may go on for a
    // while after the sample's rounds): a map maker clicks on what the
    // window shows.
    bool WaitForStillView()
    {
        Probe a, b;
        if (!ProbeNow(a))
            return false;
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!ProbeNow(b))
                return false;
            if (b.m_View == a.m_View)
                return true;
            a = b;
        }
        return false;
    }
    // Kills the program as a crash would and clears its running marker
    // (which would start the next run in safe mode).
    void KillProgram()
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        fs::remove(m_UserFolder + "write/vldata._cl");
    }
    // A pixel of the move gizmo's x arrow (its default colour) within
    // nRadius of the point, the one farthest from it (the arrow's head),
    // moved two pixels back towards it; false when none shows.
    bool FindArrow(int nX, int nY, int nRadius, int& nArrowX, int& nArrowY)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            RgbImage image;
            int nBest = -1;
            if (Grab(image))
                for (int y = std::max(0, nY - nRadius); y < std::min(image.m_nHeight, nY + nRadius); ++y)
                    for (int x = std::max(0, nX - nRadius); x < std::min(image.m_nWidth, nX + nRadius); ++x) {
                        const uint8_t* q = &image.m_Pixels[3 * (size_t(y) * image.m_nWidth + x)];
                        if (std::abs(int(q[0]) - 0xC0) > 24 || q[1] > 24 || q[2] > 24)
                            continue;
                        const int d = (x - nX) * (x - nX) + (y - nY) * (y - nY);
                        if (d > nBest) {
                            nBest = d;
                            nArrowX = x;
                            nArrowY = y;
                        }
                    }
            if (nBest > 0) {
                const double r = std::sqrt(double(nBest));
                nArrowX -= int(2.0 * (nArrowX - nX) / r);
                nArrowY -= int(2.0 * (nArrowY - nY) / r);
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline || !Running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    size_t m_nSeen = 0;
};

// The map maker's sequence: a house placed, selected, moved with the
// gizmo's arrow and deleted; nine undos, nine redos, the map saved and the
// program started again. Every step acts on its own object: the map comes
// back as it was before the sequence, with every tree and house where it
// stood, turned and scaled as it was.
TEST_F(EditorWindow, UndoAndRedoPastADeletionLeaveEveryObjectWhereItWas)
{
    SetQuitAfterSeconds("");
    UseAWindowOf800x600();
    AddProbe();
    StartAndSettle();
    Probe before;
    ASSERT_TRUE(ProbeNow(before)) << Log();
    EnterEditor();
    ASSERT_TRUE(WaitForStillView()) << Log();

    Key("p");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place")) << Log();
    Click(520, 330);
    GroundReport placed;
    ASSERT_TRUE(NextReport("drag ended", placed)) << Log();
    // The house is clicked where the window shows it.
    Probe shown;
    ASSERT_TRUE(ProbeNow(shown)) << Log();
    const int nHouseX = shown.m_nPlacedX, nHouseY = shown.m_nPlacedY - 8;
    Key("s");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Select")) << Log();
    Click(nHouseX, nHouseY);
    Probe selected;
    ASSERT_TRUE(ProbeNow(selected)) << Log();
    ASSERT_EQ(selected.m_nSelected, 1) << selected.m_Objects;
    Key("g");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Move")) << Log();
    int nArrowX = 0, nArrowY = 0;
    ASSERT_TRUE(FindArrow(nHouseX, nHouseY, 200, nArrowX, nArrowY)) << "the move gizmo's x arrow";
    Drag(nArrowX, nArrowY, nArrowX + (nArrowX - nHouseX) / 2, nArrowY + (nArrowY - nHouseY) / 2);
    GroundReport moved;
    ASSERT_TRUE(NextReport("drag ended", moved)) << Log();
    Probe afterMove;
    ASSERT_TRUE(ProbeNow(afterMove)) << Log();
    EXPECT_NE(afterMove.m_Objects, selected.m_Objects) << "the gizmo moved the house";
    Key("Delete");

    for (int i = 0; i < 9; ++i) {
        Key("ctrl+z");
        GroundReport undone;
        ASSERT_TRUE(NextReport("undone", undone)) << i << Log();
    }
    for (int i = 0; i < 9; ++i) {
        Key("ctrl+y");
        GroundReport redone;
        ASSERT_TRUE(NextReport("redone", redone)) << i << Log();
    }
    Probe redone;
    ASSERT_TRUE(ProbeNow(redone)) << Log();
    EXPECT_EQ(redone.m_Objects, before.m_Objects) << "the house deleted again, every other object untouched";

    Key("ctrl+s");
    ASSERT_TRUE(WaitAfter("sample: editor: \\d+ map object\\(s\\) written to missions/sample/meadow/objects.lua"))
        << Log();
    KillProgram();
    StartAndSettle();
    Probe restarted;
    ASSERT_TRUE(ProbeNow(restarted)) << Log();
    EXPECT_EQ(restarted.m_Objects, before.m_Objects) << "the saved map holds every object where it was";
    EXPECT_NE(Log().find("map object(s) from missions/sample/meadow/objects.lua"), std::string::npos) << Log();
}

// The toolbar's buttons choose their brush (the click strokes nothing), the
// size and strength keys step the brush, and the type and placement
// brushes name and change their terrain type and class on the status line.
TEST_F(EditorWindow, ToolbarButtonsSizeKeysAndTheTypeAndClassChoice)
{
    SetQuitAfterSeconds("");
    StartAndSettle();
    EnterEditor();
    Key("1");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Raise")) << Log();

    // The second button, Lower: lit, and no drag of the raise brush.
    const size_t nBefore = Log().size();
    Click(60, 11);
    ASSERT_TRUE(WaitAfter("sample: editor: brush Lower: Height change")) << Log();
    EXPECT_TRUE(WaitForPixels({{75, 18, 0xE0A020}, {35, 18, 0x405060}})) << "the Lower button lit";
    EXPECT_EQ(Log().find("drag ended", nBefore), std::string::npos) << "the click stroked the brush";
    // A move from the ground onto the third button and a press at once (a
    // slow frame takes both): the button takes the press, no brush strokes.
    MoveTo(400, 400);
    Xdo({"sleep", "0.3", "mousemove", "--window", m_WindowId, "100", "11", "click", "1"});
    ASSERT_TRUE(WaitAfter("sample: editor: brush Flatten: Height")) << Log();
    EXPECT_EQ(Log().find("drag ended", nBefore), std::string::npos) << "the press stroked the brush";

    struct Step {
        const char* m_szKey;
        int m_nSize, m_nStrength;
    };
    std::smatch match;
    std::string log;
    Key("bracketright");
    ASSERT_TRUE(WaitAfter("sample: editor: size (\\d+), strength (\\d+)", match, log)) << Log();
    int nSize = std::stoi(match[1]), nStrength = std::stoi(match[2]);
    const Step steps[] = {{"bracketleft", -200, 0}, {"bracketleft", -200, 0}, {"equal", 0, 5}, {"minus", 0, -5},
                          {"minus", 0, -5}};
    for (const Step& step : steps) {
        Key(step.m_szKey);
        ASSERT_TRUE(WaitAfter("sample: editor: size (\\d+), strength (\\d+)", match, log)) << step.m_szKey << Log();
        EXPECT_EQ(std::stoi(match[1]), nSize + step.m_nSize) << step.m_szKey;
        EXPECT_EQ(std::stoi(match[2]), nStrength + step.m_nStrength) << step.m_szKey;
        nSize = std::stoi(match[1]);
        nStrength = std::stoi(match[2]);
    }

    // The Type button (the eighth) and the next terrain type.
    Click(7 * 40 + 20, 11);
    ASSERT_TRUE(WaitAfter("sample: editor: brush Type: Terrain type (\\w+)", match, log)) << Log();
    const std::string first = match[1];
    Key("period");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Type: Terrain type (\\w+)", match, log)) << Log();
    EXPECT_NE(match[1], first) << "the next terrain type";
    // The Place button (the thirteenth) and the next class.
    Click(12 * 40 + 20, 11);
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place: Place \\[House\\]")) << Log();
    Key("period");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place: Place \\[Tree\\]")) << Log();
    // Back from the first class to the last (script numbers are integers:
    // -1 % 2 is -1, no class).
    Key("comma");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place: Place \\[House\\]")) << Log();
    Key("comma");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place: Place \\[Tree\\]")) << Log();
    EXPECT_EQ(Log().find("drag ended", nBefore), std::string::npos) << "a click on the toolbar stroked a brush";

    // Escape leaves the editor and opens the game's menu.
    Key("Escape");
    ASSERT_TRUE(WaitAfter("sample: editor: left")) << Log();
    EXPECT_TRUE(WaitAfter("sample: play: menu opened")) << Log();
}

// A click with the placement brush where no ground of the map shows places
// nothing and says so.
TEST_F(EditorWindow, AClickOffTheMapPlacesNothing)
{
    SetQuitAfterSeconds("");
    ASSERT_NO_FATAL_FAILURE(StartWithThePlaceBrush());
    Probe before;
    ASSERT_TRUE(ProbeNow(before)) << Log();
    // The sky over the sea beyond the map's far edge, just under the toolbar.
    Click(400, 30);
    ASSERT_TRUE(WaitAfter("sample: editor: nothing placed: the pointer at 400 30 is off the map")) << Log();
    Probe after;
    ASSERT_TRUE(ProbeNow(after)) << Log();
    EXPECT_EQ(after.m_Objects, before.m_Objects);
}

// A click with the placement brush puts the object under the clicked pixel:
// the brush's first object, on a hill's slope, on the pond's shore and on
// its water, after the pointer passed over the map's margin (where the edge
// holds the object back), and in a window changed to another size than the
// configured one. An object is seen where its ground is drawn (on the pond,
// where its water is).
TEST_F(EditorWindow, APlacedObjectStandsUnderTheClickedPixel)
{
    SetQuitAfterSeconds("");
    struct Case {
        const char* m_szWhere;
        int m_nX, m_nY;         // the world point clicked
        int m_nPassX, m_nPassY; // a world point the pointer passes first (-1: none)
        bool m_bOtherSize;      // the window changed to 800 x 600 first
    };
    const Case cases[] = {
        {"flat ground, the brush's first object", 1500, 3000, -1, -1, false},
        {"a hill's slope after the map's margin", 4500, 2500, 2500, 400, false},
        {"the pond's shore", 4500, 4000, -1, -1, false},
        {"the pond's water", 3000, 4500, -1, -1, false},
        {"a window of 800 x 600", 2000, 2500, 2500, 400, true},
    };
    // F7 logs the pixel of every point of the table (its ground, or the
    // pond's surface over it), F5 the pixel of the last placed object so
    // seen, F6 changes the window to 800 x 600.
    std::string points;
    for (const Case& c : cases)
        points += "{" + std::to_string(c.m_nX) + ", " + std::to_string(c.m_nY) + "}, {" + std::to_string(c.m_nPassX) +
                  ", " + std::to_string(c.m_nPassY) + "}, ";
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal placeKb = terminal.KbEvent\n"
           "local function Seen(x, y)\n"
           "  local h, w = terrain.GetHeight(point(x, y)), terrain.GetWaterHeight(point(x, y))\n"
           "  local at = GameToScreen(point(x, y, h > w and h or w))\n"
           "  return at and at:x() .. ' ' .. at:y() or 'none'\n"
           "end\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' and key == const.vkF7 then\n"
           "    local out = {}\n"
           "    for i, p in ipairs({"
        << points
        << "}) do out[i] = Seen(p[1], p[2]) end\n"
           "    SampleSay('editor: pixels ' .. table.concat(out, ', ') .. ';')\n"
           "    return 'break'\n"
           "  end\n"
           "  if name == 'KbdKeyDown' and key == const.vkF5 then\n"
           "    local placed = editor.GetLastPlacedObjects()[1]\n"
           "    local p = placed and placed:GetPos()\n"
           "    SampleSay('editor: landed at ' .. (p and Seen(p:x(), p:y()) or 'none') .. ';')\n"
           "    return 'break'\n"
           "  end\n"
           "  if name == 'KbdKeyDown' and key == const.vkF6 then\n"
           "    zad.ChangeVideoMode(800, 600, 32, 0, false, false)\n"
           "    SampleSay('editor: window 800 x 600 asked')\n"
           "    return 'break'\n"
           "  end\n"
           "  return placeKb(name, char, key, repeated)\n"
           "end\n";
    ASSERT_NO_FATAL_FAILURE(StartWithThePlaceBrush());
    const auto pixelsNow = [this, &cases](std::vector<std::pair<int, int>>& out) {
        Key("F7");
        std::smatch match;
        std::string log;
        if (!WaitAfter("sample: editor: pixels ([^;]*);", match, log))
            return false;
        out.clear();
        std::istringstream list(match[1].str());
        for (std::string item; std::getline(list, item, ',');) {
            int nX = -1, nY = -1;
            std::sscanf(item.c_str(), "%d %d", &nX, &nY);
            out.emplace_back(nX, nY);
        }
        return out.size() == 2 * std::size(cases);
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.m_szWhere);
        if (c.m_bOtherSize) {
            Key("F6");
            ASSERT_TRUE(WaitAfter("sample: editor: window 800 x 600 asked")) << Log();
            for (int nTry = 0; nTry < 600 && WindowSize() != std::make_pair(800, 600); ++nTry)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(WindowSize(), std::make_pair(800, 600));
            ASSERT_TRUE(WaitForStillView()) << Log();
        }
        std::vector<std::pair<int, int>> pixels;
        ASSERT_TRUE(pixelsNow(pixels)) << Log();
        const auto [nX, nY] = pixels[2 * i];
        const auto [nWidth, nHeight] = WindowSize();
        ASSERT_TRUE(nX > 0 && nX < nWidth && nY > 30 && nY < nHeight - 20) << nX << " " << nY << ": in the view";
        if (c.m_nPassX >= 0) {
            MoveTo(pixels[2 * i + 1].first, pixels[2 * i + 1].second);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        Click(nX, nY);
        GroundReport placed;
        ASSERT_TRUE(NextReport("drag ended", placed)) << Log();
        Key("F5");
        std::smatch match;
        std::string log;
        ASSERT_TRUE(WaitAfter("sample: editor: landed at (-?\\d+) (-?\\d+);", match, log)) << Log();
        EXPECT_NEAR(std::stoi(match[1]), nX, 4) << "clicked at " << nX << " " << nY;
        EXPECT_NEAR(std::stoi(match[2]), nY, 4) << "clicked at " << nX << " " << nY;
    }
}

// A click with the scatter brush, as the sample sets it up, fills the
// brush's circle with a few dozen objects and the editor answers again at
// once (objects 0.2 m apart made tens of thousands of houses and held the
// program for minutes).
TEST_F(EditorWindow, AScatterClickPlacesAFewDozenObjectsAtOnce)
{
    SetQuitAfterSeconds("");
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal countKb = terminal.KbEvent\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' and key == const.vkF8 then\n"
           "    SampleSay('editor: placed ' .. #editor.GetLastPlacedObjects() .. ';')\n"
           "    return 'break'\n"
           "  end\n"
           "  return countKb(name, char, key, repeated)\n"
           "end\n";
    StartAndSettle();
    EnterEditor();
    Key("o");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Scatter")) << Log();
    Click(512, 384);
    ASSERT_TRUE(WaitAfter("sample: editor: drag ended", 60)) << "the editor is still busy with the click";
    Key("F8");
    std::smatch match;
    std::string log;
    ASSERT_TRUE(WaitAfter("sample: editor: placed (\\d+);", match, log)) << Log();
    EXPECT_GE(std::stoi(match[1]), 10);
    EXPECT_LE(std::stoi(match[1]), 200);
}

TEST_F(EditorWindow, ARaisedHillUndoesRedoesSavesAndIsThereAfterARestart)
{
    SetQuitAfterSeconds("");
    const std::string terrain = m_Game + "/missions/sample/meadow/meadow.terrain";
    const std::string oldMap = ReadText(terrain);
    StartAndSettle();
    EnterEditor();

    Key("1");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Raise")) << Log();
    // The toolbar along the top edge shows the raise button (the first)
    // lit and the lower button (the second) plain.
    EXPECT_TRUE(WaitForPixels({{35, 18, 0xE0A020}, {75, 18, 0x405060}})) << "toolbar";
    Drag(370, 330, 430, 330);
    GroundReport raised;
    ASSERT_TRUE(NextReport("drag ended", raised)) << Log();

    // Undo lowers the ground where the drag ended, redo lifts it again.
    Key("ctrl+z");
    GroundReport undone;
    ASSERT_TRUE(NextReport("undone", undone)) << Log();
    EXPECT_EQ(undone.x, raised.x);
    EXPECT_LT(undone.height, raised.height) << "the hill is taken back";
    Key("ctrl+y");
    GroundReport redone;
    ASSERT_TRUE(NextReport("redone", redone)) << Log();
    EXPECT_EQ(redone.height, raised.height);

    // A house by the placement brush.
    Key("p");
    ASSERT_TRUE(WaitAfter("sample: editor: brush Place")) << Log();
    Click(300, 420);
    GroundReport placed;
    ASSERT_TRUE(NextReport("drag ended", placed)) << Log();

    Key("ctrl+s");
    ASSERT_TRUE(WaitAfter("sample: editor: \\d+ map object\\(s\\) written to missions/sample/meadow/objects.lua"))
        << Log();
    ASSERT_TRUE(WaitAfter("sample: editor: map written to missions/sample/meadow/meadow")) << Log();
    EXPECT_NE(ReadText(terrain), oldMap) << "the world's own file holds the new map";
    EXPECT_FALSE(fs::exists(terrain + ".tmp"));
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    // The killed run left its running marker, which would start the next run
    // in safe mode.
    fs::remove(m_UserFolder + "write/vldata._cl");

    // Started again on the saved world: F8 reports the ground where the
    // hill was raised, and the houses at the placed one's point and on the
    // whole map.
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal kb = terminal.KbEvent\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' and key == const.vkF8 then\n"
           "    SampleSay('editor: probe at "
        << raised.x << " " << raised.y << ", height ' .. terrain.GetHeight(point(" << raised.x << ", " << raised.y
        << ")))\n"
           "    SampleSay('editor: houses at the placed one ' .. game.CountObjects{classes = 'House', area = point("
        << placed.x << ", " << placed.y
        << "), arearadius = 200} .. ', on the map ' .. game.CountObjects{classes = 'House'})\n"
           "    return 'break'\n"
           "  end\n"
           "  return kb(name, char, key, repeated)\n"
           "end\n";
    StartAndSettle();
    Key("F8");
    GroundReport after;
    ASSERT_TRUE(NextReport("probe", after)) << Log();
    EXPECT_EQ(after.height, raised.height) << "the saved hill came back";
    std::smatch houses;
    std::string log;
    ASSERT_TRUE(WaitAfter("sample: editor: houses at the placed one (\\d+), on the map (\\d+)", houses, log)) << log;
    EXPECT_EQ(houses[1], "1") << "the placed house came back";
    EXPECT_EQ(houses[2], "2") << "the map's own house and the placed one";
}

// The close button of the window's frame: without map edits the program
// ends at once; with edits no map save has written, the first close says so
// and the program goes on, and a second close ends it.
TEST_F(EditorWindow, TheCloseButtonWarnsOnceAboutUnsavedMapEdits)
{
    SetQuitAfterSeconds("");
    struct Case {
        const char* m_szName;
        bool m_bEdit;
    };
    for (const Case& c : {Case {"no edits", false}, Case {"a raised hill", true}}) {
        SCOPED_TRACE(c.m_szName);
        StartAndSettle();
        if (c.m_bEdit) {
            EnterEditor();
            Key("1");
            ASSERT_TRUE(WaitAfter("sample: editor: brush Raise")) << Log();
            Drag(370, 330, 430, 330);
            ASSERT_TRUE(WaitAfter("sample: editor: drag ended")) << Log();
            ASSERT_TRUE(SendCloseRequest(m_Display.Name(), m_WindowId));
            ASSERT_TRUE(WaitAfter("sample: play: close: the map has unsaved edits")) << Log();
            // The program goes on: the window stays and answers keys.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            EXPECT_TRUE(Running()) << Log();
            EXPECT_EQ(Log().find("game ended"), std::string::npos) << Log();
        }
        ASSERT_TRUE(SendCloseRequest(m_Display.Name(), m_WindowId));
        EXPECT_EQ(WaitForExit(), 0) << Log();
        if (!c.m_bEdit) {
            EXPECT_NE(Log().find("sample: UI: end splash, quit"), std::string::npos) << Log();
        }
        EXPECT_NE(Log().find("game ended"), std::string::npos) << Log();
        // A run that had to be killed leaves its running marker, which would
        // start the next run in safe mode.
        fs::remove(m_UserFolder + "write/vldata._cl");
    }
}

} // namespace
