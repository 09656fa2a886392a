/*
 * Runs a child process to its end with its three standard streams on pipes, and splits command
 * lines into argument vectors. RunProcess spawns the child, then one poll loop writes the input
 * and collects both outputs until the parent's pipe ends are closed, and only then is the child
 * reaped. A descriptor of -1 means closed, which the loop condition, the poll set and the cleanup
 * all rely on.
 */
#include "Platform/ptProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

int RunProcess(const char* szWorkingFolder, const std::vector<std::string>& args, const std::string& input,
               ProcessOutput& result)
{
    result = ProcessOutput();
    if (args.empty() || args[0].empty())
        return ENOENT;

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these descriptors out of the child, while the dup2 copies made below survive
    // exec. Otherwise the child would hold the write end of its own input and never see end of
    // file.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        int err = errno;
        for (int* p : {inPipe, outPipe, errPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        return err;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (szWorkingFolder && *szWorkingFolder)
        posix_spawn_file_actions_addchdir_np(&actions, szWorkingFolder);

    // The child starts with default signal handling, whatever this process
    // installed (the crash guard, ignored SIGPIPE).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGCHLD})
        sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A signal mask is inherited through exec, so without the empty one, signals blocked on the
    // calling thread would stay blocked in the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int err = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop the child's ends: while it held the write ends itself, its reads would
    // never reach end of file.
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    if (err != 0) {
        CloseFd(inPipe[1]);
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        return err;
    }

    // Feed the input and drain both outputs together, so a child that
    // writes much before it reads cannot block on a full pipe.
    // A child that closes its input early must not kill this process with
    // SIGPIPE: block it on this thread while writing and drop the one raised.
    sigset_t pipeSet, oldMask;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    bool sawPipeError = false;
    size_t written = 0;
    // With no input, closing gives the child end of file at once. Otherwise writes must not block,
    // since poll promises room for some bytes, not for the whole remainder.
    if (input.empty())
        CloseFd(inPipe[1]);
    else
        ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    while (outPipe[0] >= 0 || errPipe[0] >= 0 || inPipe[1] >= 0) {
        struct pollfd fds[3];
        int n = 0;
        // The set is packed, so positions shift as pipes close: once the input is closed, output
        // is at 0 and error at 1. An index of -1 marks a stream absent from this round.
        int inIndex = -1, outIndex = -1, errIndex = -1;
        if (inPipe[1] >= 0) {
            inIndex = n;
            fds[n++] = {inPipe[1], POLLOUT, 0};
        }
        if (outPipe[0] >= 0) {
            outIndex = n;
            fds[n++] = {outPipe[0], POLLIN, 0};
        }
        if (errPipe[0] >= 0) {
            errIndex = n;
            fds[n++] = {errPipe[0], POLLIN, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inIndex >= 0 && fds[inIndex].revents) {
            ssize_t w = (fds[inIndex].revents & POLLOUT)
                            ? ::write(inPipe[1], input.data() + written, input.size() - written)
                            : -1;
            // A write may be partial: if 4096 of 10000 bytes fit, the next round continues at
            // offset 4096.
            if (w > 0)
                written += static_cast<size_t>(w);
            if (w < 0 && errno == EPIPE)
                sawPipeError = true;
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                CloseFd(inPipe[1]);
        }
        int readers[2][2] = {{outIndex, 0}, {errIndex, 1}};
        for (auto& r : readers) {
            // Any event counts, not just POLLIN: a hang-up with no data must still lead to the
            // read that returns 0 and closes the descriptor.
            if (r[0] < 0 || !fds[r[0]].revents)
                continue;
            int& fd = r[1] == 0 ? outPipe[0] : errPipe[0];
            std::string& sink = r[1] == 0 ? result.m_Output : result.m_Error;
            char buffer[65536];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                sink.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                CloseFd(fd);
        }
    }
    CloseFd(inPipe[1]);
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    // A SIGPIPE raised by the failed write is still pending here and would be delivered once the
    // old mask returns. The zero timeout keeps this from waiting when none is pending.
    if (sawPipeError) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        result.m_nExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.m_nExitCode = 128 + WTERMSIG(status);
    return 0;
}

// Quotes only toggle a flag, so they may open in the middle of an argument: a"b c"d becomes the
// single argument ab cd. An empty pair gives an empty argument, and an unclosed quote runs to the
// end of the text.
std::vector<std::string> SplitArguments(const char* szCommandLine)
{
    std::vector<std::string> args;
    if (!szCommandLine)
        return args;
    const char* p = szCommandLine;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            // Tested before the plain quote, so an escaped one does not toggle grouping. Any other
            // backslash is kept: C:\dir stays as it is.
            if (*p == '\\' && p[1] == '"') {
                arg += '"';
                p += 2;
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                arg += *p++;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace Platform
