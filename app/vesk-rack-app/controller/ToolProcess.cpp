#include "app/vesk-rack-app/controller/ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** posix_spawn's attributes and file actions, released however start leaves. */
struct SpawnSettings
{
    SpawnSettings()
    {
        posix_spawnattr_init (&attributes);
        posix_spawn_file_actions_init (&actions);
    }

    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

/** The child side: its own process group, the signal state of a freshly started program whatever
    this program's threads have changed, no input, both outputs into the pipe, and no other open
    file of this program (descriptors that others opened without close-on-exec included). */
void prepareChild (SpawnSettings& settings, int pipeWriteEnd)
{
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setflags (&settings.attributes,
                              POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup (&settings.attributes, 0);
    posix_spawnattr_setsigmask (&settings.attributes, &none);
    posix_spawnattr_setsigdefault (&settings.attributes, &all);

    posix_spawn_file_actions_addopen (&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&settings.actions, pipeWriteEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&settings.actions, pipeWriteEnd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np (&settings.actions, STDERR_FILENO + 1);
}
} // namespace

ToolProcess::~ToolProcess()
{
    kill();
    closeOutput();
}

bool ToolProcess::start (const juce::StringArray& arguments)
{
    jassert (pid < 0 && output < 0);
    if (arguments.isEmpty())
        return false;

    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return false;

    SpawnSettings settings;
    prepareChild (settings, ends[1]);
    // glibc's posix_spawn waits until the child has called exec, so a program that cannot run is
    // reported here as an error, and no half-started child is left.
    const auto result = ::posix_spawn (&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), environ);
    ::close (ends[1]);

    if (result != 0)
    {
        pid = -1;
        ::close (ends[0]);
        return false;
    }

    output = ends[0];
    ::fcntl (output, F_SETFL, ::fcntl (output, F_GETFL) | O_NONBLOCK);
    exitCode = -1;
    return true;
}

size_t ToolProcess::readOutput (char* buffer, size_t size, int timeoutMs)
{
    if (output < 0)
    {
        ::poll (nullptr, 0, timeoutMs);
        return 0;
    }

    pollfd ready { output, POLLIN, 0 };
    if (::poll (&ready, 1, timeoutMs) <= 0)
        return 0;

    const auto count = ::read (output, buffer, size);
    if (count > 0)
        return static_cast<size_t> (count);

    if (count == 0 || (errno != EAGAIN && errno != EINTR))
        closeOutput();
    return 0;
}

bool ToolProcess::isRunning()
{
    if (pid < 0)
        return false;

    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);
    if (result == 0 || (result < 0 && errno == EINTR))
        return true;

    if (result == pid && WIFEXITED (status))
        exitCode = WEXITSTATUS (status);
    pid = -1;
    return false;
}

int ToolProcess::getExitCode() const
{
    return pid < 0 ? exitCode : -1;
}

void ToolProcess::kill()
{
    if (pid < 0)
        return;

    // The tool is not reaped yet, so its id (and with it its group's) cannot have been reused.
    ::kill (-pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    pid = -1;
    exitCode = -1;
}

void ToolProcess::closeOutput()
{
    if (output >= 0)
        ::close (output);
    output = -1;
}
