#pragma once

// A private JACK server with the dummy backend for the tests that need a real audio device, and a
// poll for what the device thread does meanwhile.
#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace hosttest
{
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

    ~JackServer() { stop(); }

    void start()
    {
        pid = ::fork();
        if (pid == 0)
        {
            const auto devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execlp ("jackd", "jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512",
                      static_cast<char*> (nullptr));
            ::_exit (127);
        }
    }

    /** SIGTERM, as a session manager stops the server: it tells its clients it is shutting down. */
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (50);
        if (::kill (pid, 0) == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }

    /** True once a client can see the server's ports. */
    bool waitUntilReady() const
    {
        for (int i = 0; i < 200; ++i)
        {
            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            jack->scanForDevices();
            if (! jack->getDeviceNames (false).isEmpty())
                return true;
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return false; // jackd gave up
            juce::Thread::sleep (50);
        }
        return false;
    }

    const std::string name;
    pid_t pid = -1;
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
} // namespace hosttest
