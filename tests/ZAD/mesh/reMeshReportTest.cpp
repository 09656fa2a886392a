// The mesh statistics report: rows while it is on, the written file below
// the per-user folder, and configured paths that would leave that folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ZAD/mesh/reStateRenderData.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// Points XDG_DATA_HOME at a temporary folder for each test and puts the old value back afterwards.
// The report is state shared by the whole process, so TearDown also switches it off; otherwise
// rows left by one test could reach the next.
class MeshReport : public testing::Test {
protected:
    void SetUp() override
    {
        const char* szOld = getenv("XDG_DATA_HOME");
        // Unset and empty are different states to restore, hence the flag. The text is copied
        // because setenv may invalidate the pointer getenv returned.
        m_bHadOld = szOld != nullptr;
        m_Old = szOld ? szOld : "";
        setenv("XDG_DATA_HOME", m_Tmp.Path().c_str(), 1);
    }
    void TearDown() override
    {
        ZAD::EnableMeshReport(nullptr);
        if (m_bHadOld)
            setenv("XDG_DATA_HOME", m_Old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string Read(const std::string& name)
    {
        // A file that cannot be opened reads as an empty string, so a missing report shows up as a
        // failed comparison.
        std::ifstream in(m_Tmp.Path() + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ZUBTest::TempFolder m_Tmp;
    std::string m_Old;
    bool m_bHadOld = false;
};

TEST_F(MeshReport, RowsAndTotalAreWrittenBelowTheUserFolder)
{
    ZAD::EnableMeshReport("report.csv");
    ZAD::AddMeshReportRow(300, 600, "Units/Peasant", 2, 1.5f);
    ZAD::AddMeshReportRow(100, 100, "House", 1, 4.0f);
    ZAD::WriteMeshReport();
    // Density is vertices over volume: 300 / 1.5 = 200. The total's ratios come from the sums, not
    // from the rows' ratios: 400 / 700 = 0.57 and 400 / 5.5 = 72.7273. Its sub-mesh column stays 0
    // although the rows hold 2 and 1.
    EXPECT_EQ(Read("report.csv"), "Mesh, Sub-meshes, Vertices, Indices, Vertices/Indices, Vertex density, Volume\n"
                                  "Units/Peasant, 2, 300, 600, 0.50, 200.0000, 1.50\n"
                                  "House, 1, 100, 100, 1.00, 25.0000, 4.00\n"
                                  "Total, 0, 400, 700, 0.57, 72.7273, 5.50\n");
    EXPECT_FALSE(ZAD::IsMeshReportOn()) << "a written report switches off";
}

TEST_F(MeshReport, OffReportTakesNoRows)
{
    ZAD::EnableMeshReport("");
    ZAD::AddMeshReportRow(300, 600, "Ignored", 2, 1.5f);
    ZAD::WriteMeshReport();
    ZAD::EnableMeshReport("report.csv");
    ZAD::WriteMeshReport();
    // Only the total, whose ratios are not finite.
    const std::string text = Read("report.csv");
    const std::string total = text.substr(text.find('\n') + 1);
    EXPECT_EQ(total.rfind("Total, 0, 0, 0, ", 0), 0u) << text;
    // With no rows the total divides 0 by 0.
    EXPECT_NE(total.find("nan"), std::string::npos) << text;
    EXPECT_EQ(total.find("Ignored"), std::string::npos);
}

// A configured path never leaves the per-user folder: nothing is written,
// and the report stays on with its rows.
TEST_F(MeshReport, PathsLeavingTheUserFolderAreRefused)
{
    // In turn: a direct climb, a climb after descending, an absolute path, and a climb spelt with
    // a backslash.
    for (const char* szPath : {"../outside.csv", "a/../../outside.csv", "/tmp/outside.csv", "..\\outside.csv"}) {
        SCOPED_TRACE(szPath);
        ZAD::EnableMeshReport(szPath);
        EXPECT_EQ(ZAD::GetMeshReportFile(), "");
        ZAD::AddMeshReportRow(1, 1, "Kept", 1, 1.0f);
        ZAD::WriteMeshReport();
        EXPECT_TRUE(ZAD::IsMeshReportOn());
    }
    // This path would end inside the folder, so the refusal goes by components and not by where
    // the path resolves.
    ZAD::EnableMeshReport("sub/../fine.csv");
    EXPECT_EQ(ZAD::GetMeshReportFile(), "") << "any \"..\" component is refused";
    ZAD::EnableMeshReport("fine.csv");
    EXPECT_EQ(ZAD::GetMeshReportFile(), m_Tmp.Path() + "/fine.csv");
}

} // namespace
