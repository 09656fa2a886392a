// The map editor in a real window, used as a map maker uses it: F9, a brush
// by its key, a drag across the ground, undo and redo by the keyboard, the
// map saved with Ctrl+S, and the program started again on the saved world.
// GCC 12 at -O1 reports a "may be used uninitialized" inside <regex>'s own
// automaton; the library's code is not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

// "editor: <what> at x y, height h" as the sample's editor reports it.
struct GroundReport {
    int x = 0, y = 0, height = -1;
};

class EditorWindow : public WindowedRun {
protected:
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

    size_t m_nSeen = 0;
};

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
    ASSERT_TRUE(WaitAfter("sample: editor: \\d+ map object\\(s\\) written to AppData/maps/sample/meadow/objects.lua"))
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

// The objects file of the map save is data: a realm starts with a whole
// file's trees and houses, and with its default objects when the file is cut
// short or holds anything that could run.
TEST_F(ProgramRun, TheSamplePlacesTheObjectsOfAWholeDataFileOnly)
{
    const std::string house = "  {class = \"House\", x = 3000, y = 3000, angle = 0, scale = 100, color = 6579300, "
                              "axis = {0, 0, 4096}},\n";
    const std::string end = "}\n-- end of objects\n";
    struct Case {
        const char* m_szName;
        std::string m_Text;
        const char* m_szCounts; // the map's trees and houses
        bool m_bFromFile;
    };
    const Case cases[] = {
        {"whole", "return {\n" + house + end, "0 trees and 1 house(s)", true},
        {"cut short", "return {\n" + house + "}\n", "2 trees and 1 house(s)", false},
        {"a call", "return {\n" + house + "  {class = (\"House\"):rep(1), x = 100, y = 100},\n" + end,
         "2 trees and 1 house(s)", false},
        {"not a map class", "return {\n  {class = \"Peasant\", x = 100, y = 100},\n" + end, "0 trees and 0 house(s)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        fs::remove_all(m_UserFolder + "logs");
        Write(m_UserFolder + "write/maps/sample/meadow/objects.lua", "-- objects\n" + c.m_Text);
        ASSERT_EQ(Run(), 0) << m_Error;
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("sample: objects: placed two trees and a house; the map counts ") + c.m_szCounts),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("map object(s) from AppData/maps/sample/meadow/objects.lua") != std::string::npos,
                  c.m_bFromFile);
    }
}

} // namespace
