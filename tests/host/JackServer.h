#pragma once

// A private JACK server with the dummy backend for the tests that need a real audio device, its
// command-line tools, and polls for what the device thread does meanwhile.
#include "app/vesk-rack-app/host/JackAudioDevice.h"
#include "tests/controller/MessageLoop.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace hosttest
{
/** Starts a server program whose output goes to logFile; its pid, or -1. Spawned rather than forked: a
    fork copies this whole process's page tables on the message thread, which under load stalls it for
    tens of milliseconds, and the tests time that thread. setpriv then runs the program in the same
    process, which ends with the test even when the test crashes: jackd serves only a few servers at
    once, and a daemon left behind would hold them. */
inline pid_t spawnDaemon (const std::vector<std::string>& command, const std::string& logFile)
{
    std::vector<std::string> words { "setpriv", "--pdeathsig", "TERM" };
    words.insert (words.end(), command.begin(), command.end());
    std::vector<char*> arguments;
    for (auto& word : words)
        arguments.push_back (word.data());
    arguments.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (::posix_spawnp (&pid, "setpriv", &actions, nullptr, arguments.data(), environ) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Sends the signal and reaps the server; one that does not end within five seconds is killed. */
inline void stopDaemon (pid_t& pid, int signal)
{
    if (pid <= 0)
        return;
    ::kill (pid, signal);
    for (int i = 0; i < 100 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        juce::Thread::sleep (50);
    if (::kill (pid, 0) == 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    pid = -1;
}

/** jackd under a name of its own, so no other server is touched; stopped and reaped on destruction.
    A test may stop it and start it again under the same name, as a user restarting JACK would. */
class JackServer
{
public:
    JackServer() : name ("vesk-engine-test-" + std::to_string (::getpid()))
    {
        // libjack clients find the server through this; set before JUCE opens its first client.
        ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
        start();
    }

    ~JackServer()
    {
        stop();
        removeWhatAKilledServerLeft();
    }

    void start()
    {
        // Four playback ports: the tests connect a third one as a user would in a patchbay.
        pid = spawnDaemon ({ "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512", "-P", "4" },
                           "/dev/null");
    }

    /** SIGTERM by default, as a control panel's Stop or a service stop ends the server; SIGINT is a Ctrl+C
        in its terminal, SIGKILL a crash. */
    void stop (int signal = SIGTERM) { stopDaemon (pid, signal); }

    /** True once a client can see the server's ports. */
    bool waitUntilReady() const
    {
        for (int i = 0; i < 200; ++i)
        {
            vesk::host::JackAudioDeviceType jack (vesk::host::JackLibrary::get());
            jack.scanForDevices();
            if (! jack.getDeviceNames (false).isEmpty())
                return true;
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return false; // jackd gave up
            juce::Thread::sleep (50);
        }
        return false;
    }

    const std::string name;
    pid_t pid = -1;

private:
    /** A server killed outright leaves its socket and semaphores in /dev/shm, named after it. */
    void removeWhatAKilledServerLeft() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm", ignored))
            if (entry.path().filename().string().find ("_" + name + "_") != std::string::npos)
                std::filesystem::remove (entry.path(), ignored);
    }
};

/** A HOME whose ".asoundrc" makes ALSA's default device the null plug-in, so ALSA has a device to offer
    as on any machine with a sound card. Made before JUCE first asks ALSA. */
struct NullAlsaDevice
{
    NullAlsaDevice()
    {
        const char* testHome = std::getenv ("HOME");
        const auto home = std::filesystem::path (testHome != nullptr ? testHome : "/tmp") / "null-alsa";
        std::filesystem::create_directories (home);
        std::ofstream (home / ".asoundrc") << "pcm.!default { type null }\n";
        ::setenv ("HOME", home.c_str(), 1);
    }
};

/** Runs one of jackd2's tools (jack_lsp, jack_connect, jack_bufsize, ...) against the server the
    environment names; its output, or nothing when it failed. */
inline std::optional<juce::String> runJackTool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    const auto output = tool.readAllProcessOutput();
    if (! tool.waitForProcessToFinish (10000) || tool.getExitCode() != 0)
        return std::nullopt;
    return output;
}

/** The ports a port is connected to, as jack_lsp -c lists them: each port, its connections indented below. */
inline juce::StringArray connectionsOf (const juce::String& port)
{
    juce::StringArray peers;
    const auto listing = runJackTool ({ "jack_lsp", "-c" });
    if (! listing.has_value())
        return peers;
    bool underPort = false;
    for (const auto& line : juce::StringArray::fromLines (*listing))
    {
        if (! line.startsWithChar (' ') && ! line.startsWithChar ('\t'))
            underPort = line == port;
        else if (underPort)
            peers.add (line.trim());
    }
    return peers;
}

inline juce::StringArray portsOfClient (const juce::String& client)
{
    juce::StringArray ports;
    if (const auto listing = runJackTool ({ "jack_lsp" }))
        for (const auto& line : juce::StringArray::fromLines (*listing))
            if (line.startsWith (client + ":"))
                ports.add (line);
    return ports;
}

/** Every port of every client of ours, one that JACK renamed ("Vesk Rack-01") among them. */
inline juce::StringArray portsOfOurClients()
{
    juce::StringArray ours;
    if (const auto listing = runJackTool ({ "jack_lsp" }))
        for (const auto& line : juce::StringArray::fromLines (*listing))
            if (line.startsWith (vesk::host::JackAudioDevice::clientName))
                ours.add (line);
    return ours;
}

/** The longest the message thread went without delivering a 10 ms timer, since the last reset. */
class MessageThreadWatch : public juce::Timer
{
public:
    MessageThreadWatch() { startTimer (10); }
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestGapMs = std::max (longestGapMs, now - last);
        last = now;
    }
    void reset()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        longestGapMs = 0.0;
    }

    double last = juce::Time::getMillisecondCounterHiRes();
    double longestGapMs = 0.0;
};

/** Polls from the message thread while the device thread runs. */
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 250; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return condition();
}

/** Polls as eventually does, and delivers what is posted meanwhile: the engine watches its device, and
    follows a JACK server that goes and comes back, from a timer on the message thread. */
template <typename Condition>
bool eventuallyWithMessages (Condition condition)
{
    return dispatchUntil (condition, 5000);
}

/** Delivers what is posted for a while, so whatever was going to happen has happened. */
inline void settle (int milliseconds)
{
    dispatchUntil ([] { return false; }, milliseconds);
}
} // namespace hosttest
