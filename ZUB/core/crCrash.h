// The start-up report, the crash guard and crash reports.
//
// The report is written from the signal handler with system calls only
// (write, open, read, stat, rename, mkdir, readlink): everything that
// allocates or parses is prepared before any fault, when the handler is
// installed, when the log opens and when the map settings change (the
// symbol table, the executable's name, the user and application names).
// Shared libraries are named from the dynamic linker's list of loaded
// objects and their own mapped symbol tables, demangled by the C++
// run-time's callback demangler, which allocates nothing.
//
// InstallCrashHandler puts the start-up report and the closing lines into
// the log (they are written when the log opens and closes) and installs
// handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The handlers
// act only for threads running inside ProtectedCall/ProtectedCallNoArg, on
// an alternate signal stack the guard provides, so a stack overflow is
// reported too. A fault in an unguarded thread gets the system's default
// action.
//
// On the first fault the report goes to the log: the fault, the faulting
// module and function, the registers (x86-64), the code bytes, the stack,
// the call stack (backtrace, symbolised from a linker map file when one is
// configured and present, else from the executable's own symbol table,
// demangled), the loaded modules from /proc/self/maps and the script
// host's last lines. Every step that reads memory which may be bad runs
// under its own guard and logs its own failure line. Then the guarded
// call's hook runs once, the log is closed, copied as a ".crash" file into
// the log folder and the crash folder (in a subfolder named after the
// crashed function), copied to "crash.log" in the working folder, and the
// process exits with code -1. No minidump is written.
#pragma once

#include "ZUB/core/crDebug.h"

#include <cstdint>

namespace ZUB {
namespace Debug {

// Installs the report hooks (again on each call) and the fault handlers
// (once).
void InstallCrashHandler();

// The start-up report (through the report hook when the log opens).
void Init(const char* szExecutablePath);

// Reads the "Debug" section of "config.ini" (alone, through the file
// system): "Crash folder", "Map folder", "Map file", "OutputDebugString";
// and switches the log channels named in "Debug Categories". "MiniDump
// file" is read but unused, as no minidump is written.
void ReadSettings();

// The crash folder, map folder and map file of those settings; null or
// empty leaves a value at its default. The crash folder defaults to
// the one passed to OpenLog; the map file to the executable's path with the
// extension ".map"; with only a map folder, the file is "%08x.map" of the
// executable's time stamp in that folder.
void SetCrashSettings(const char* szCrashFolder, const char* szMapFolder, const char* szMapFile);
const char* GetMapFilePath();

using GuardedFunc = void (*)(void*);
using GuardedFuncNoArg = void (*)();

// Runs fn(arg) inside the crash guard with the hook set by
// SetProtectedCallHook (the object-handle statistics).
void ProtectedCall(GuardedFunc fn, void* arg);
// Runs fn() inside the crash guard with the given hook (may be null).
void ProtectedCallNoArg(GuardedFuncNoArg fn, ReportHook hook);
void SetProtectedCallHook(ReportHook hook);
// The script host's contribution to the report ("Last lua lines"): a text
// it keeps ready (the report runs in a signal handler and calls no code of
// the host's); the report writes it as it is, up to 2 KB. Null for none.
void SetScriptReportText(const char* szText);

// Moves the log to its ".crash" name and copies it into the crash folder.
void CopyCrashFiles();
// The function the fault happened in, empty when unknown.
const char* GetCrashFunctionName();
// The path of the ".crash" copy in the crash folder, empty when none.
const char* GetCrashCopyPath();
// "Access violation" and the other names of fault codes.
const char* GetExceptionName(uint32_t nCode);

} // namespace Debug
} // namespace ZUB
