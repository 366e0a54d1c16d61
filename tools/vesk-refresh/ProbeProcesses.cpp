#include "tools/vesk-refresh/ProbeProcesses.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vesk::refresh
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct RunningProbe
{
    std::size_t position = 0;
    pid_t pid = -1;
    int output = -1; ///< read end of its standard output; -1 once it has closed
    Clock::time_point deadline;
};

/** The lifeline as standard input, standard output into the pipe, standard error on /dev/null. */
void describeStreams (posix_spawn_file_actions_t& actions, int lifeline, int pipeWriteEnd)
{
    posix_spawn_file_actions_adddup2 (&actions, lifeline, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeWriteEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
}

/** A group of its own, so that a timed-out probe is killed with whatever it started, and the
    default for SIGPIPE with nothing blocked, whatever this process has set. */
void describeProcess (posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigemptyset (&none);
    sigset_t toDefault;
    sigemptyset (&toDefault);
    sigaddset (&toDefault, SIGPIPE);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &toDefault);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool startProbe (const std::string& subject, const ProbeSettings& settings, int lifeline, RunningProbe& probe)
{
    // Close-on-exec keeps every other probe's pipe out of this child, so each pipe ends with its probe.
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return false;

    auto argumentText = settings.arguments;
    argumentText.push_back (subject);
    std::vector<char*> argv;
    for (auto& argument : argumentText)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    describeStreams (actions, lifeline, ends[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    describeProcess (attributes);

    const int spawned = ::posix_spawn (&probe.pid, settings.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    ::close (ends[1]);

    if (spawned != 0)
    {
        ::close (ends[0]);
        return false;
    }

    ::fcntl (ends[0], F_SETFL, ::fcntl (ends[0], F_GETFL) | O_NONBLOCK);
    probe.output = ends[0];
    probe.deadline = Clock::now() + settings.timeLimit;
    return true;
}

void closeOutput (RunningProbe& probe)
{
    if (probe.output >= 0)
        ::close (probe.output);
    probe.output = -1;
}

/** Reads what the pipe holds now; the pipe is closed at its end. */
void readAvailable (RunningProbe& probe, std::string& output)
{
    char buffer[65536];
    while (probe.output >= 0)
    {
        const auto count = ::read (probe.output, buffer, sizeof buffer);
        if (count > 0)
            output.append (buffer, static_cast<std::size_t> (count));
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        else
            closeOutput (probe);
    }
}

/** Sleeps until a pipe has something to read, the nearest deadline passes, or a short tick: a
    probe can end while something it started keeps its pipe open, and that ending wakes no poll. */
void waitForProbes (const std::vector<RunningProbe>& running)
{
    std::vector<pollfd> pipes;
    auto wait = milliseconds (100);
    const auto now = Clock::now();

    for (const auto& probe : running)
    {
        if (probe.output >= 0)
            pipes.push_back ({ probe.output, POLLIN, 0 });
        else
            wait = std::min (wait, milliseconds (5)); // its pipe closed: it is ending right now
        wait = std::min (wait, std::chrono::ceil<milliseconds> (std::max (probe.deadline - now, Clock::duration::zero())));
    }

    ::poll (pipes.data(), pipes.size(), static_cast<int> (wait.count()));
}

/** Whether the probe has ended; it stays unreaped, so its group cannot vanish or be reused yet. */
bool hasEnded (const RunningProbe& probe)
{
    siginfo_t info {};
    return ::waitid (P_PID, static_cast<id_t> (probe.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

/** Ends a probe that has finished or run out of time: its group is killed and it is reaped. */
bool finishIfDone (RunningProbe& probe, ProbeResult& result)
{
    const bool ended = hasEnded (probe);
    if (! ended && Clock::now() < probe.deadline)
        return false;

    ::kill (-probe.pid, SIGKILL);
    int status = 0;
    while (::waitpid (probe.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    readAvailable (probe, result.output);
    closeOutput (probe);

    if (! ended)
        result.ending = ProbeResult::Ending::timedOut;
    else if (WIFSIGNALED (status))
    {
        result.ending = ProbeResult::Ending::crashed;
        result.signal = WTERMSIG (status);
    }
    else
    {
        result.ending = ProbeResult::Ending::exited;
        result.exitCode = WEXITSTATUS (status);
    }
    return true;
}
} // namespace

std::vector<ProbeResult> runProbes (const std::vector<std::string>& subjects,
                                    const ProbeSettings& settings,
                                    const std::function<void (std::size_t)>& onStart)
{
    // Only this process holds the lifeline's write end, so it closes when this process ends, however
    // it ends; probes that are still running see that and end too.
    int lifeline[2];
    if (::pipe2 (lifeline, O_CLOEXEC) != 0)
        lifeline[0] = lifeline[1] = -1;

    std::vector<ProbeResult> results (subjects.size());
    std::vector<RunningProbe> running;
    const auto parallel = std::max<std::size_t> (settings.parallel, 1);
    std::size_t next = 0;

    while (next < subjects.size() || ! running.empty())
    {
        for (; next < subjects.size() && running.size() < parallel; ++next)
        {
            if (onStart)
                onStart (next);
            RunningProbe probe;
            probe.position = next;
            if (lifeline[0] >= 0 && startProbe (subjects[next], settings, lifeline[0], probe))
                running.push_back (probe);
        }

        if (running.empty())
            continue;
        waitForProbes (running);

        for (auto probe = running.begin(); probe != running.end();)
        {
            readAvailable (*probe, results[probe->position].output);
            if (finishIfDone (*probe, results[probe->position]))
                probe = running.erase (probe);
            else
                ++probe;
        }
    }

    ::close (lifeline[0]);
    ::close (lifeline[1]);
    return results;
}
} // namespace vesk::refresh
