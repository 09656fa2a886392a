/*
 * Drives the svn command-line client and the TortoiseSVN commit window as child processes. Adding
 * and removing share one path: names are joined to their folder and written one per line to a
 * temporary file, which svn reads through --targets, so long lists stay off the command line.
 */
#include "ZUB/fs/fsSvn.h"

#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZUB {

namespace FS {

// Parents are not searched, so a subfolder without its own .svn gives false.
bool IsUnderSubversion(const char* szFolder)
{
    if (!IsNativeFolder(szFolder))
        return false;
    uint32_t attributes = 0;
    std::string svn = std::string(szFolder) + "/.svn";
    return GetAttributes(attributes, svn.c_str()) == nullptr && (attributes & faDirectory) != 0;
}

ErrorCategory WriteLines(const char* szPath, const std::vector<std::string>& lines)
{
    RCPtr<IBlock> file;
    if (ErrorCategory err = Open(file, szPath, ofWrite | ofCreate | ofTruncate))
        return err;
    for (const std::string& line : lines) {
        // Each line goes at the current end: with 10 bytes present, "abc" grows the file to 15 and
        // is written at offset 10.
        uint32_t end = file->GetSize();
        std::string text = line + "\r\n";
        if (ErrorCategory err = file->SetSize(end + static_cast<uint32_t>(text.size())))
            return err;
        if (ErrorCategory err = file->Write(end, text.data(), static_cast<uint32_t>(text.size())))
            return err;
    }
    return nullptr;
}

} // namespace FS

namespace {

std::string TrimFolder(const char* szFolder)
{
    // Drops one trailing separator, so that joining with "/" does not double it.
    std::string folder = szFolder ? szFolder : "";
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

ErrorCategory RunWithTargets(const char* szTargetsFile, const std::vector<std::string>& targets,
                             const std::vector<std::string>& command)
{
    if (ErrorCategory err = FS::WriteLines(szTargetsFile, targets))
        return err;
    std::vector<std::string> args = command;
    // The file name goes last, so command has to end with the option that takes it.
    args.push_back(szTargetsFile);
    std::string output, error;
    if (ErrorCategory err = RunProcess(nullptr, args, nullptr, 0, &output, &error))
        return err;
    // Reached only when RunProcess reports no error; otherwise the list stays on disk until a
    // later run truncates it.
    return FS::Delete(szTargetsFile);
}

} // namespace

ErrorCategory SvnAdd(const char* szFolder, const std::vector<std::string>& names)
{
    std::string folder = TrimFolder(szFolder);
    // The folder comes first because svn refuses an entry whose parent is unversioned; -N keeps
    // its other contents from being added.
    std::vector<std::string> targets = {folder};
    for (const std::string& name : names)
        targets.push_back(folder + "/" + name);
    return RunWithTargets("__zub_svn_temp_add.txt", targets, {"svn", "add", "-q", "-N", "--targets"});
}

ErrorCategory SvnRemove(const char* szFolder, const std::vector<std::string>& names)
{
    if (names.empty())
        return nullptr;
    std::string folder = TrimFolder(szFolder);
    std::vector<std::string> targets;
    for (const std::string& name : names)
        targets.push_back(folder + "/" + name);
    return RunWithTargets("__zub_svn_temp_remove.txt", targets, {"svn", "del", "-q", "--force", "--targets"});
}

bool SvnIsVersioned(const char* szPath, ErrorCategory* pResult)
{
    std::string output, error;
    ErrorCategory err = RunProcess("./", std::vector<std::string>{"svn", "status", "-v", szPath ? szPath : ""},
                                   nullptr, 0, &output, &error);
    if (pResult) {
        *pResult = err;
        return false;
    }
    if (!error.empty() && error.size() <= 32767)
        return false;
    // svn status marks an unversioned item with "?" in the first column; empty output counts as
    // unversioned too.
    return !output.empty() && output[0] != '?';
}

ErrorCategory SvnCommitDialog(const char* szPath)
{
    RegKey software, tortoise;
    // The 64-bit view lets a 32-bit build find the key of a 64-bit TortoiseSVN.
    if (ErrorCategory err = software.Open(RegKey::LocalMachine(), "Software", RegKey::kRead | RegKey::kView64))
        return err;
    if (ErrorCategory err = tortoise.Open(software, "TortoiseSVN", RegKey::kRead | RegKey::kView64))
        return err;
    std::string program = tortoise.GetString("ProcPath");
    std::string output, error;
    return RunProcess("./",
                      std::vector<std::string>{program, "/command:commit", std::string("/path:") + (szPath ? szPath : ""),
                                               "/notempfile"},
                      nullptr, 0, &output, &error);
}

} // namespace ZUB
