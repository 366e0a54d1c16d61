// The restarts of the jackd soak under PipeWire's libjack, fewer of them: a private headless PipeWire
// daemon stopped and started again at random under the engine, and fresh starts whose daemon stops the
// moment the engine's ports are there. VESK_SOAK_ROUNDS runs more rounds, VESK_SOAK_SEED replays one run.
#include "tests/host/RestartSoak.h"
#include "tests/host/ServerFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using AudioEnginePipeWireSoak = hosttest::OnPipeWire<hosttest::RestartSoak>;

TEST_F (AudioEnginePipeWireSoak, TheRackOutlivesAnEveningOfRestarts)
{
    expectToOutliveAnEveningOfRestarts (roundsOr (12), rounds ({ "system:playback_FL", "system:playback_FR" }), "system:playback_FR",
                                        { { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" } }, "PipeWire");
}

TEST_F (AudioEnginePipeWireSoak, FreshStartsOutliveADaemonThatStopsTheMomentThePortsAppear)
{
    expectFreshStartsToOutliveAnInstantStop (roundsOr (12) / 4, rounds ({ "system:playback_FL" }));
}
} // namespace
