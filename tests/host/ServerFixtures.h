#pragma once

// The engine fixtures on each kind of server: a private jackd, or a private PipeWire daemon played through
// PipeWire's libjack. Each starts its server, waits until it answers and starts the engine on it.
#include "tests/host/EngineOnServer.h"
#include "tests/host/JackServer.h"
#include "tests/host/PipeWireServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace hosttest
{
/** The engine fixture Base on a private jackd that the test stops and starts again. */
template <typename Base>
class OnJackd : public Base
{
protected:
    void SetUp() override
    {
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";
        this->startEngine();
    }

    /** What the rounds do to the server, and the connections of out_1 it must find again. */
    EngineOnServer::Server rounds (const juce::StringArray& out1Peers)
    {
        return { [this] (int signal) { server.stop (signal); }, [this] { server.start(); }, [] { return std::string(); },
                 out1Peers, { "system:playback_2" }, 44100.0 };
    }

    JackServer server;
};

/** The engine fixture Base on a private PipeWire daemon that the test stops and starts again. */
template <typename Base>
class OnPipeWire : public Base
{
protected:
    void SetUp() override
    {
        if (! PipeWireServer::isInstalled())
            GTEST_SKIP() << "pipewire is not installed";
        daemon.emplace();
        ASSERT_GT (daemon->pid, 0) << "pipewire did not start";

        // CTest puts PipeWire's libjack first on LD_LIBRARY_PATH; without it this would be jackd2's test.
        const auto libjack = PipeWireServer::loadedLibJack();
        if (libjack.find ("/pipewire-") == std::string::npos)
        {
            if (! std::filesystem::exists (VESK_PIPEWIRE_JACK_DIR))
                GTEST_SKIP() << "PipeWire's libjack (pipewire-jack) is not installed";
            FAIL() << "libjack is loaded from \"" << libjack << "\", not from " << VESK_PIPEWIRE_JACK_DIR
                   << ": run the test through CTest, or with that folder first on LD_LIBRARY_PATH";
        }
        ASSERT_TRUE (daemon->waitUntilReady()) << "pipewire did not come up:\n" << daemon->log();

        this->startEngine();
    }

    EngineOnServer::Server rounds (const juce::StringArray& out1Peers)
    {
        return { [this] (int signal) { daemon->stop (signal); }, [this] { daemon->start(); }, [this] { return daemon->log(); },
                 out1Peers, { "system:playback_FR" }, 48000.0 };
    }

    std::optional<PipeWireServer> daemon;
};
} // namespace hosttest
