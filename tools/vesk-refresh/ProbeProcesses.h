#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vesk::refresh
{
/** How one probe process ended, with all it wrote to its standard output. */
struct ProbeResult
{
    enum class Ending { exited, crashed, timedOut, notStarted };

    Ending ending = Ending::notStarted;
    int exitCode = 0; ///< when it exited
    int signal = 0;   ///< the signal that ended it, when it crashed
    std::string output;
};

struct ProbeSettings
{
    std::string program;                ///< the file each probe executes
    std::vector<std::string> arguments; ///< its argument list from argv[0] on; the subject comes last
    std::chrono::milliseconds timeLimit { 20000 };
    std::size_t parallel = 1;
};

/** Runs one probe process per subject, at most `parallel` at a time, without a shell. Each runs
    in a process group of its own, with standard error on /dev/null and standard output read
    through a pipe. Its standard input is a lifeline: a pipe that reaches its end when this process
    ends, so that a probe can end itself rather than outlive a killed scan. A probe still running at its time limit is killed with its group; every
    probe is reaped before its result is given, and whatever it left in its group is killed.
    `onStart` is told each subject's position as its probe starts, in order. The results come in
    the subjects' order. */
std::vector<ProbeResult> runProbes (const std::vector<std::string>& subjects,
                                    const ProbeSettings& settings,
                                    const std::function<void (std::size_t)>& onStart);
} // namespace vesk::refresh
