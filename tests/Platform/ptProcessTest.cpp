/*
 * Runs real child processes and splits command lines to pin down the contract of
 * Platform::SplitArguments and Platform::RunProcess. RunProcess returns 0 once the child could be
 * started and an error such as ENOENT otherwise; the child's own exit code and its two output
 * streams come back in ProcessOutput. The tests need sh, cat, true and pwd on the machine.
 */
#include "Platform/ptProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

TEST(SplitArguments, BlanksSeparateQuotesGroupAndNothingElseIsSpecial)
{
    // A backslash before a quote makes it literal, and an empty pair of quotes still yields an
    // argument: a, tab, "" gives two.
    struct Case {
        const char* m_szLine;
        std::vector<std::string> m_Args;
    } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"svn status -v \"my folder/x\"", {"svn", "status", "-v", "my folder/x"}},
        {"echo a&b|c;d $(x)", {"echo", "a&b|c;d", "$(x)"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"a\t\"\"", {"a", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::SplitArguments(c.m_szLine), c.m_Args) << c.m_szLine;
}

TEST(RunProcess, CollectsOutputAndErrorAndExitCode)
{
    Platform::ProcessOutput out;
    ASSERT_EQ(Platform::RunProcess(nullptr, {"sh", "-c", "echo out; echo err >&2; exit 3"}, "", out), 0);
    EXPECT_EQ(out.m_Output, "out\n");
    EXPECT_EQ(out.m_Error, "err\n");
    EXPECT_EQ(out.m_nExitCode, 3);
}

TEST(RunProcess, FeedsLargeInputWhileDrainingOutput)
{
    // More than any pipe buffer in both directions at once.
    std::string input(1 << 20, 'x');
    // Marks every 97th byte with a changing letter (a at 0, t at 97, m at 194), so lost or
    // reordered chunks show up.
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = static_cast<char>('a' + i % 26);
    Platform::ProcessOutput out;
    ASSERT_EQ(Platform::RunProcess(nullptr, {"cat"}, input, out), 0);
    EXPECT_EQ(out.m_Output, input);
}

TEST(RunProcess, ChildClosingItsInputEarlyDoesNotHurtTheParent)
{
    Platform::ProcessOutput out;
    // The child exits without reading, so writing the rest meets a closed pipe; neither SIGPIPE
    // nor the failed write may count against the run.
    ASSERT_EQ(Platform::RunProcess(nullptr, {"true"}, std::string(1 << 20, 'y'), out), 0);
    EXPECT_EQ(out.m_nExitCode, 0);
}

TEST(RunProcess, RunsInTheWorkingFolder)
{
    // pwd may print the path with symbolic links resolved, so the expected folder is resolved
    // first.
    std::string folder = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    Platform::ProcessOutput out;
    ASSERT_EQ(Platform::RunProcess(folder.c_str(), {"pwd"}, "", out), 0);
    EXPECT_EQ(out.m_Output, folder + "\n");
}

TEST(RunProcess, MissingProgramOrFolderFailsToStart)
{
    Platform::ProcessOutput out;
    EXPECT_EQ(Platform::RunProcess(nullptr, {"no-such-program-zub"}, "", out), ENOENT);
    EXPECT_NE(Platform::RunProcess("/no/such/folder/zub", {"pwd"}, "", out), 0);
    EXPECT_EQ(Platform::RunProcess(nullptr, {}, "", out), ENOENT);
}

} // namespace
