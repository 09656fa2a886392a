// The hand-off to Subversion clients installed on the machine: whether a
// folder is a working copy, and adding, removing, status and the commit
// dialog through the command-line client "svn" (and the commit dialog
// program named by the registry value "ProcPath" of
// Software\TortoiseSVN). The clients run through the process runner from
// argument vectors, never through a shell, so paths with quotes, '&' or
// '|' reach the client as they are. Their exit codes are not examined.
#pragma once

#include "ZUB/core/crDebug.h"

#include <string>
#include <vector>

namespace ZUB {
namespace FS {

// True for a real folder (not one inside a pack) holding a ".svn" folder.
bool IsUnderSubversion(const char* szFolder);
// Writes the strings, each followed by CR LF, into a new or emptied file.
ErrorCategory WriteLines(const char* szPath, const std::vector<std::string>& lines);

} // namespace FS

// Adds the folder (not recursively) and the named files inside it.
ErrorCategory SvnAdd(const char* szFolder, const std::vector<std::string>& names);
// Deletes the named files inside the folder; an empty list does nothing.
ErrorCategory SvnRemove(const char* szFolder, const std::vector<std::string>& names);
// Whether the client knows the path. With pResult the run's result is
// stored there and the answer is false.
bool SvnIsVersioned(const char* szPath, ErrorCategory* pResult = nullptr);
ErrorCategory SvnCommitDialog(const char* szPath);

} // namespace ZUB
