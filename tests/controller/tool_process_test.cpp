/*
 * These tests cover ToolProcess, which starts a child tool from an argument list and joins its
 * standard output and error into one readable stream. They also check that it keeps the exit code,
 * gives the tool no input and none of this program's other open descriptors, and ends and reaps
 * the tool on kill or destruction. readToEnd drains everything until the tool has ended, and
 * readFirstLine reads byte by byte up to the first line feed. Kill tests get process ids from the
 * shell's own output and then check that those processes are gone.
 */
#include "app/vesk-rack-app/controller/ToolProcess.h"
#include "tests/controller/ProcessChecks.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace
{
/** Everything the tool writes until it has ended. */
std::string readToEnd (ToolProcess& process)
{
    std::string text;
    char buffer[256];
    for (;;)
    {
        const bool ended = ! process.isRunning();
        // While the tool runs, wait up to 40 for data. Once it has ended, a zero wait drains what
        // is left without blocking. isRunning is sampled before the read, so output written just
        // before exit is still collected, and the loop ends on the first empty read after the end
        // was seen.
        const auto count = process.readOutput (buffer, sizeof (buffer), ended ? 0 : 40);
        if (count == 0 && ended)
            return text;
        text.append (buffer, count);
    }
}

/** The output up to its first line feed, waiting for it while the tool runs. */
std::string readFirstLine (ToolProcess& process)
{
    std::string text;
    char c = 0;
    // Stops at the line feed or when the tool stops, without keeping the line feed, so "123 456\n"
    // gives "123 456".
    while (process.isRunning() && c != '\n')
        if (process.readOutput (&c, 1, 40) == 1 && c != '\n')
            text += c;
    return text;
}

bool startShell (ToolProcess& process, const char* script)
{
    return process.start ({ "/bin/sh", "-c", script });
}
} // namespace

TEST (ToolProcess, JoinsStandardOutputAndErrorAndKeepsTheExitCode)
{
    ToolProcess process;
    ASSERT_TRUE (startShell (process, "echo out; echo err >&2; echo again; exit 7"));

    // The shell writes the three lines in order, so the joined stream must keep that order across
    // both outputs.
    EXPECT_EQ (readToEnd (process), "out\nerr\nagain\n");
    EXPECT_EQ (process.getExitCode(), 7);
}

TEST (ToolProcess, GivesTheToolNoInputAndNoOtherOpenFileOfTheProgram)
{
    // A descriptor opened without close-on-exec, as a library might: it must not reach the tool.
    const auto stray = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (stray, 0);

    ToolProcess process;
    ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "readlink /proc/self/fd/0; exec ls /proc/self/fd" }));
    // ls's own listing uses the lowest free descriptor, 3.
    EXPECT_EQ (readToEnd (process), "/dev/null\n0\n1\n2\n3\n");
    ::close (stray);
}

TEST (ToolProcess, ReportsAToolThatCannotStart)
{
    ScratchFolder scratch;
    const auto notExecutable = putFile (scratch / "plain", "#!/bin/sh\necho hello\n");
    ::chmod (notExecutable.c_str(), 0644);
    const auto notAProgram = putFile (scratch / "text", "plain words, no program\n");
    ::chmod (notAProgram.c_str(), 0755);

    // Three ways to fail: a missing path, a script without execute permission, and an executable
    // text with no interpreter line. Each must make start return false with nothing left running.
    for (const auto& path : { scratch / "missing", notExecutable, notAProgram })
    {
        ToolProcess process;
        EXPECT_FALSE (process.start ({ path.string() })) << path;
        EXPECT_FALSE (process.isRunning()) << path;
    }
}

TEST (ToolProcess, KillEndsTheToolAndWhatItStartedAndReapsIt)
{
    ToolProcess process;
    // The shell prints its own id and the background sleep's id and then waits, so both processes
    // are alive when kill is called.
    ASSERT_TRUE (startShell (process, "sleep 30 & echo $$ $!; wait"));
    std::istringstream ids (readFirstLine (process));
    pid_t tool = -1, child = -1;
    ids >> tool >> child;
    ASSERT_GT (tool, 0);
    ASSERT_GT (child, 0);

    process.kill();

    EXPECT_FALSE (processExists (tool)) << "the tool is left as a zombie";
    EXPECT_FALSE (process.isRunning());
    // The child may take a moment to go after the kill, so poll for up to about a second, 100
    // times 10 ms.
    for (int i = 0; i < 100 && processRuns (child); ++i)
        ::usleep (10000);
    EXPECT_FALSE (processRuns (child)) << "the tool's child outlived the kill";
}

TEST (ToolProcess, DestructionKillsAndReapsARunningTool)
{
    pid_t tool = -1;
    {
        ToolProcess process;
        ASSERT_TRUE (startShell (process, "echo $$; exec sleep 30"));
        // exec replaces the shell with sleep, so the printed id is the sleep's. Leaving the scope
        // destroys the process while the tool still runs.
        tool = std::stoi (readFirstLine (process));
    }
    EXPECT_FALSE (processExists (tool));
}
