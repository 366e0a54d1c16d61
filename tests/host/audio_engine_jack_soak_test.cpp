// An evening of jackd restarts under the engine playing the test plug-ins: stopped every way, at random,
// the moment the engine is back on it and while it is still connecting, with the device lists read as an
// open Setup reads them; and fresh starts whose server stops the moment the engine's ports are there.
// VESK_SOAK_ROUNDS runs more rounds, VESK_SOAK_SEED replays one run.
#include "tests/host/RestartSoak.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using hosttest::JackServer;
using hosttest::runJackTool;

class AudioEngineJackSoak : public hosttest::RestartSoak
{
protected:
    void SetUp() override
    {
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";
        startEngine();
    }

    Server jackd (const juce::StringArray& out1Peers)
    {
        return { [this] (int signal) { server.stop (signal); }, [this] { server.start(); }, [] { return std::string(); },
                 out1Peers, { "system:playback_2" }, 44100.0 };
    }

    JackServer server;
};

TEST_F (AudioEngineJackSoak, TheRackOutlivesAnEveningOfRestarts)
{
    ASSERT_TRUE (callbacksRun());
    ASSERT_TRUE (runJackTool ({ "jack_connect", "Vesk Rack:out_1", "system:playback_3" }).has_value());
    const auto figures = soak (roundsOr (32), jackd ({ "system:playback_1", "system:playback_3" }),
                               { { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" }, { SIGINT, "SIGINT" } });
    figures.print ("jackd");
    EXPECT_EQ (figures.freezes, 0);
}

TEST_F (AudioEngineJackSoak, FreshStartsWithSetupOnScreenOutliveAServerThatStopsTheMomentThePortsAppear)
{
    expectFreshStartsToOutliveAnInstantStop (roundsOr (32) / 4, jackd ({ "system:playback_1" }));
}
} // namespace
