// An evening of jackd restarts under the engine playing the test plug-ins: stopped every way, at random,
// the moment the engine is back on it and while it is still connecting, with the device lists read as an
// open Setup reads them; and fresh starts whose server stops the moment the engine's ports are there.
// VESK_SOAK_ROUNDS runs more rounds, VESK_SOAK_SEED replays one run.
#include "tests/host/RestartSoak.h"
#include "tests/host/ServerFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using AudioEngineJackSoak = hosttest::OnJackd<hosttest::RestartSoak>;

TEST_F (AudioEngineJackSoak, TheRackOutlivesAnEveningOfRestarts)
{
    expectToOutliveAnEveningOfRestarts (roundsOr (32), rounds ({ "system:playback_1", "system:playback_3" }), "system:playback_3",
                                        { { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" }, { SIGINT, "SIGINT" } }, "jackd");
}

TEST_F (AudioEngineJackSoak, FreshStartsWithSetupOnScreenOutliveAServerThatStopsTheMomentThePortsAppear)
{
    expectFreshStartsToOutliveAnInstantStop (roundsOr (32) / 4, rounds ({ "system:playback_1" }));
}
} // namespace
