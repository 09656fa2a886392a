// The setting of the benchmarks that run the program itself: a copy of the
// data folder in a temporary folder with private per-user folders, the
// program started headless in it with its standard output on a pipe, the
// lines it prints read as they come, and the processor time of its threads
// read from /proc.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "benchThreads.h"

namespace bench {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// A copy of the data folder with the environment of a headless run.
class GameFolder {
public:
    GameFolder()
    {
        char szPattern[] = "/tmp/vellora3-bench-XXXXXX";
        if (!mkdtemp(szPattern))
            return;
        m_Root = szPattern;
        m_Game = m_Root + "/game";
        fs::copy(VELLORA_DATA_DIR, m_Game, fs::copy_options::recursive);
        fs::create_directories(m_Root + "/run");
        setenv("HOME", (m_Root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_Root + "/home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Root + "/home/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_Root + "/run").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Write("silent.conf", "[general]\ndrivers=null\n");
        setenv("ALSOFT_CONF", (m_Root + "/game/silent.conf").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~GameFolder()
    {
        if (!m_Root.empty())
            fs::remove_all(m_Root);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    bool IsValid() const { return fs::exists(m_Game + "/Packs/sample.hpk"); }
    const std::string& Path() const { return m_Game; }

    // Writes a file below the game folder, or adds the text at its end.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_Game + "/" + name, std::ios::binary) << text;
    }
    void Append(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_Game + "/" + name, std::ios::binary | std::ios::app) << text;
    }

private:
    std::string m_Root;
    std::string m_Game;
};

// The process's peak resident memory so far in megabytes (VmHWM of
// /proc/<pid>/status), 0 when it cannot be read.
inline double PeakMemoryMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A program (the first of the command's words, a path) started in a folder
// with its standard output on a pseudo-terminal, so that the C library
// sends each line as it is printed (on a pipe it would hold them until its
// buffer fills); standard error goes nowhere. Killed when still running at
// the end.
class ProgramProcess {
public:
    ProgramProcess(const std::string& folder, std::vector<std::string> command)
    {
        std::vector<char*> argv;
        for (std::string& arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (nMaster < 0 || grantpt(nMaster) != 0 || unlockpt(nMaster) != 0) {
            if (nMaster >= 0)
                close(nMaster);
            return;
        }
        const std::string terminal = ptsname(nMaster);
        m_Start = Clock::now();
        m_Pid = fork();
        if (m_Pid == 0) {
            const int nNull = open("/dev/null", O_RDWR);
            const int nTerminal = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            dup2(nNull, 0);
            dup2(nTerminal, 1);
            dup2(nNull, 2);
            close(nMaster);
            if (chdir(folder.c_str()) == 0)
                execv(argv[0], argv.data());
            _exit(127);
        }
        m_nOut = nMaster;
    }
    ~ProgramProcess()
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_nOut >= 0)
            close(m_nOut);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t Pid() const { return m_Pid; }
    Clock::time_point Started() const { return m_Start; }

    // The next line of output that holds the text (the line itself), or an
    // empty string when the output ends or the seconds pass first.
    std::string WaitForLine(const std::string& text, int nSeconds)
    {
        return WaitForLine(text, std::chrono::milliseconds(nSeconds * 1000));
    }
    std::string WaitForLine(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            size_t nEnd;
            while ((nEnd = m_Pending.find('\n')) != std::string::npos) {
                std::string line = m_Pending.substr(0, nEnd);
                m_Pending.erase(0, nEnd + 1);
                if (line.find(text) != std::string::npos)
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (m_nOut < 0 || left.count() <= 0)
                return std::string();
            pollfd wait{m_nOut, POLLIN, 0};
            if (poll(&wait, 1, int(left.count())) <= 0)
                continue;
            char aBuffer[4096];
            // The terminal's end reports an error (EIO) once the program and
            // its children have closed theirs.
            const ssize_t n = read(m_nOut, aBuffer, sizeof(aBuffer));
            if (n <= 0) {
                close(m_nOut);
                m_nOut = -1;
                continue;
            }
            m_Pending.append(aBuffer, size_t(n));
        }
    }

    // False once the program and its children have closed their output.
    bool OutputOpen() const { return m_nOut >= 0; }

    // Waits for the program's end; its exit code (-1 when it was killed).
    int Wait()
    {
        int nStatus = 0;
        if (m_Pid <= 0 || waitpid(m_Pid, &nStatus, 0) != m_Pid)
            return -1;
        m_Pid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_nOut = -1;
    Clock::time_point m_Start;
    std::string m_Pending;
};

} // namespace bench
