// The restarts of the jackd soak under PipeWire's libjack, fewer of them: a private headless PipeWire
// daemon stopped and started again at random under the engine, and fresh starts whose daemon stops the
// moment the engine's ports are there. VESK_SOAK_ROUNDS runs more rounds, VESK_SOAK_SEED replays one run.
#include "tests/host/PipeWireServer.h"
#include "tests/host/RestartSoak.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

namespace
{
using hosttest::PipeWireServer;
using hosttest::runJackTool;

class AudioEnginePipeWireSoak : public hosttest::RestartSoak
{
protected:
    void SetUp() override
    {
        if (! PipeWireServer::isInstalled())
            GTEST_SKIP() << "pipewire is not installed";
        if (const auto libjack = PipeWireServer::loadedLibJack(); libjack.find ("/pipewire-") == std::string::npos)
        {
            if (! std::filesystem::exists (VESK_PIPEWIRE_JACK_DIR))
                GTEST_SKIP() << "PipeWire's libjack (pipewire-jack) is not installed";
            FAIL() << "libjack is loaded from \"" << libjack << "\", not from " << VESK_PIPEWIRE_JACK_DIR
                   << ": run the test through CTest, or with that folder first on LD_LIBRARY_PATH";
        }
        daemon.emplace();
        ASSERT_GT (daemon->pid, 0) << "pipewire did not start";
        ASSERT_TRUE (daemon->waitUntilReady()) << "pipewire did not come up:\n" << daemon->log();
        startEngine();
    }

    Server pipewire (const juce::StringArray& out1Peers)
    {
        return { [this] (int signal) { daemon->stop (signal); }, [this] { daemon->start(); }, [this] { return daemon->log(); },
                 out1Peers, { "system:playback_FR" }, 48000.0 };
    }

    std::optional<PipeWireServer> daemon;
};

TEST_F (AudioEnginePipeWireSoak, TheRackOutlivesAnEveningOfRestarts)
{
    ASSERT_TRUE (callbacksRun());
    ASSERT_TRUE (runJackTool ({ "jack_connect", "Vesk Rack:out_1", "system:playback_FR" }).has_value());
    const auto figures = soak (roundsOr (12), pipewire ({ "system:playback_FL", "system:playback_FR" }),
                               { { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" } });
    figures.print ("PipeWire");
    EXPECT_EQ (figures.freezes, 0);
}

TEST_F (AudioEnginePipeWireSoak, FreshStartsOutliveADaemonThatStopsTheMomentThePortsAppear)
{
    expectFreshStartsToOutliveAnInstantStop (roundsOr (12) / 4, pipewire ({ "system:playback_FL" }));
}
} // namespace
