// The engine on PipeWire's JACK: a private headless PipeWire daemon, started, restarted and killed by the
// test, under the running engine. PipeWire's libjack tells a client of its daemon going away otherwise than
// jackd's does (only through jack_on_shutdown), names its ports after channel positions
// ("system:playback_FL") and takes its connections through PipeWire's links: the rack has to come back on
// it all the same. jackd2's tools, run with PipeWire's libjack, stand in for a patchbay.
#include "tests/host/ServerFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using hosttest::connectionsOf;
using hosttest::runJackTool;

using AudioEngineOnPipeWire = hosttest::OnPipeWire<hosttest::EngineOnServer>;

// A service stop (SIGTERM) and a crash (SIGKILL), twice each: the program lives on, says so, and plays again
// on the daemon started anew, with the connection a patchbay made, and nothing asked of the user.
TEST_F (AudioEngineOnPipeWire, TheRackOutlivesTheDaemonAndPlaysAgainWhenItComesBack)
{
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    ASSERT_EQ (engine->currentOutputDeviceName(), "JACK: system");
    ASSERT_TRUE (callbacksRun());
    EXPECT_EQ (engine->master->sampleRate.load(), 48000.0) << "the daemon's clock rate";
    ASSERT_TRUE (testNoteIsHeard());
    ASSERT_TRUE (runJackTool ({ "jack_connect", "Vesk Rack:out_1", "system:playback_FR" }).has_value());
    const juce::StringArray patched { "system:playback_FL", "system:playback_FR" };
    ASSERT_EQ (connectionsOf ("Vesk Rack:out_1"), patched);

    expectToOutliveEachStop ({ { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" }, { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" } },
                             rounds (patched));
}
} // namespace
