#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstddef>

/** A command-line tool run as a child process, with its standard output and standard error joined
    in one pipe that is read as the tool writes (juce::ChildProcess on Linux waits for a full
    buffer or the tool's end). No shell: each argument reaches the tool exactly as given. The tool
    leads a process group of its own, so a kill also ends the processes it started. Nothing is left
    behind: an ended tool is reaped, and the destructor kills and reaps one that still runs.
    Used from one thread at a time. */
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess();

    /** Starts the program arguments[0] with the rest as its arguments, its input from /dev/null.
        False when it cannot be started (missing, not executable, not a program). */
    bool start (const juce::StringArray& arguments);

    /** Waits up to timeoutMs for output and reads what has arrived, up to size bytes; 0 when none
        came in time or the tool's side of the pipe is closed (then it only waits). */
    size_t readOutput (char* buffer, size_t size, int timeoutMs);

    /** False once the tool has ended; it is then reaped and its exit code is known. */
    bool isRunning();

    /** The tool's exit code once it has ended by itself; -1 while it runs or after a signal ended it. */
    int getExitCode() const;

    /** Ends the tool and its process group at once (SIGKILL) and reaps it. */
    void kill();

private:
    void closeOutput();

    pid_t pid = -1;     // -1 when no tool runs that is not yet reaped
    int output = -1;    // our end of the joined pipe, non-blocking; -1 once closed
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (ToolProcess)
};
