#pragma once

// A private, headless PipeWire daemon for the tests that play through PipeWire's libjack, found before
// jackd2's through LD_LIBRARY_PATH as tests/host/CMakeLists.txt sets it.
#include "app/vesk-rack-app/host/JackAudioDevice.h"
#include "tests/host/JackServer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace hosttest
{
/** pipewire with tests/host/pipewire-rig.conf, in a runtime folder of its own, so no user's daemon is
    touched and tests running at once do not meet; stopped, reaped and its folder removed on destruction.
    A test may stop it and start it again, as a user restarting PipeWire would. */
class PipeWireServer
{
public:
    /** Whether the daemon can be run here at all. */
    static bool isInstalled() { return findOnPath ("pipewire"); }

    /** The file libjack was loaded from; empty when there is none. */
    static std::string loadedLibJack()
    {
        const auto* jack = vesk::host::JackLibrary::get();
        Dl_info info {};
        if (jack == nullptr || ::dladdr (reinterpret_cast<void*> (jack->client_open), &info) == 0 || info.dli_fname == nullptr)
            return {};
        return std::filesystem::weakly_canonical (info.dli_fname).string();
    }

    PipeWireServer() : runtimeDir (makeRuntimeDir())
    {
        // The daemon makes its socket here and every client, libjack's and the JACK tools' as this
        // process starts them, looks for it here. Set before libjack opens its first client.
        ::setenv ("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::setenv ("PIPEWIRE_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::unsetenv ("PIPEWIRE_REMOTE");
        start();
    }

    ~PipeWireServer()
    {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all (runtimeDir, ignored);
    }

    void start()
    {
        const auto config = std::string (VESK_SOURCE_DIR) + "/tests/host/pipewire-rig.conf";
        pid = spawnDaemon ({ "pipewire", "-c", config }, (runtimeDir / "pipewire.log").string());
    }

    /** SIGTERM by default, as a service stop ends the daemon; SIGKILL is a crash. */
    void stop (int signal = SIGTERM) { stopDaemon (pid, signal); }

    /** True once a JACK client sees the null sink "system". */
    bool waitUntilReady() const
    {
        for (int i = 0; i < 200; ++i)
        {
            vesk::host::JackAudioDeviceType jack (vesk::host::JackLibrary::get());
            jack.scanForDevices();
            if (jack.getDeviceNames (false).contains ("system"))
                return true;
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return false; // the daemon gave up
            juce::Thread::sleep (50);
        }
        return false;
    }

    /** What the daemon printed, for a failure message. */
    std::string log() const
    {
        std::ostringstream text;
        text << std::ifstream (runtimeDir / "pipewire.log").rdbuf();
        return text.str();
    }

    const std::filesystem::path runtimeDir;
    pid_t pid = -1;

private:
    static bool findOnPath (const char* program)
    {
        const char* path = std::getenv ("PATH");
        for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
            if (folder.isNotEmpty() && ::access ((folder + "/" + program).toRawUTF8(), X_OK) == 0)
                return true;
        return false;
    }

    static std::filesystem::path makeRuntimeDir()
    {
        // mkdtemp gives the 0700 folder PipeWire asks of a runtime folder.
        auto pattern = (std::filesystem::temp_directory_path() / "vesk-pipewire-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a runtime folder for PipeWire: " + pattern);
        return pattern;
    }
};
} // namespace hosttest
