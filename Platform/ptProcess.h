// Child processes: a program started from an argument vector (never through
// a shell), with its standard input fed from memory and its standard output
// and error collected into memory.
#pragma once

#include <string>
#include <vector>

namespace Platform {

struct ProcessOutput {
    std::string m_Output;
    std::string m_Error;
    int m_nExitCode = 0; // exit status, or 128 + signal number
};

// Runs args[0] (searched on PATH when it has no '/') with the arguments,
// in szWorkingFolder (null or empty: the current folder), writes input to
// its standard input, and waits for it to end while reading its output and
// error through pipes. Returns 0, or the errno of a start that failed (the
// program or the folder missing, no rights...).
int RunProcess(const char* szWorkingFolder, const std::vector<std::string>& args, const std::string& input,
               ProcessOutput& result);

// Splits a command line into arguments as the original platform's process
// start does: blanks and tabs separate arguments, double quotes group text
// with blanks (the quotes themselves are dropped), and a backslash escapes a
// double quote. Nothing else is interpreted.
std::vector<std::string> SplitArguments(const char* szCommandLine);

} // namespace Platform
