// Parameter changes reach the saved states: Test Fx saves the values its processBlock last saw, as a
// VST3 plug-in with a separate processor and controller does, so a knob turned through the host is in
// a saved set only once the engine's flush has run the change through a process call.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
namespace fs = std::filesystem;
using hosttest::fx;
using hosttest::kVoice;
using vesk::core::SlotKind;
using vesk::core::TargetType;

constexpr float kDefault = 1.0f; // every Test Fx parameter starts at its maximum
constexpr float kPlayedValue = 0.25f;
constexpr float kBypassedValue = 0.5f;

/** Track 0: Test Synth, then Test Fx as fx0 (played) and as fx1 (bypassed, so in no graph). */
class ParameterFlushTest : public ::testing::Test
{
protected:
    void loadRack()
    {
        auto& voice = rack.track (0).voice.emplace();
        voice.target_type = TargetType::VstInstrument;
        voice.identity = { "vst3", hosttest::testPlugin ("Test Synth.vst3").getFullPathName().toStdString() };
        ASSERT_TRUE (hosttest::loadInto (host, 0, kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        for (int i = 0; i < 2; ++i)
        {
            auto& effect = rack.track (0).fx.emplace_back();
            effect.kind = SlotKind::Fx;
            effect.target_type = TargetType::VstFx;
            effect.bypassed = i == 1;
            effect.identity = { "vst3", hosttest::testPlugin ("Test Fx.vst3").getFullPathName().toStdString() };
            ASSERT_TRUE (hosttest::loadInto (host, 0, fx (i), hosttest::testPlugin ("Test Fx.vst3")));
        }
    }

    void TearDown() override { scratch.deleteRecursively(); }

    /** What a knob turn does on the perform screen: p0 of both effects. */
    void turnKnobs()
    {
        host.onParameterChanged (0, fx (0), "p0", kPlayedValue);
        host.onParameterChanged (0, fx (1), "p0", kBypassedValue);
    }

    /** Saves the states as a set save does, then reads p0 of fx0 and fx1 back through a fresh host. */
    std::pair<float, float> savedValues()
    {
        const auto setDir = fs::u8path (scratch.getFullPathName().toStdString());
        host.saveAllStates (rack, setDir);
        auto loaded = rack;
        JucePluginHost fresh;
        for (int i = 0; i < 2; ++i)
            fresh.restoreSlot (loaded.track (0), 0, fx (i), setDir / "plugin-states", hosttest::trustAsConfigured());
        return { fresh.currentValues (0, fx (0)).at ("p0"), fresh.currentValues (0, fx (1)).at ("p0") };
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-flush", {});
    JucePluginHost host;
    vesk::core::Rack rack;
};

using Values = std::pair<float, float>;

TEST_F (ParameterFlushTest, WithoutADeviceEveryPluginProcessesOneSilentBlockHere)
{
    enum class Engine { Uninitialised, GraphPublished, DeviceStopped };
    for (const auto setup : { Engine::Uninitialised, Engine::GraphPublished, Engine::DeviceStopped })
    {
        SCOPED_TRACE ((int) setup);
        loadRack();
        JuceAudioEngine engine;
        if (setup != Engine::Uninitialised)
        {
            engine.master = std::make_unique<vesk::host::MasterProcessor>();
            engine.master->prepareToPlay (48000.0, 256);
            engine.rebuildGraph (host, rack);
        }
        if (setup == Engine::DeviceStopped)
            engine.master->releaseResources(); // what the player does when the device stops

        turnKnobs();
        EXPECT_EQ (savedValues(), Values (kDefault, kDefault)) << "not processed yet: the state lacks the turn";

        engine.flushParameterChanges (host);
        EXPECT_EQ (savedValues(), Values (kPlayedValue, kBypassedValue));
        if (setup != Engine::Uninitialised)
            EXPECT_EQ (vesk::test::synthState (*host.instanceFor (0, kVoice), "blockSize"), 256.0) << "kept the graph's figures";

        engine.clearGraph();
        host.unloadAll();
        rack = {};
    }
}

TEST_F (ParameterFlushTest, ARunningDeviceCarriesTheChangesOfThePluginsItPlays)
{
    hosttest::JackServer server;
    ASSERT_GT (server.pid, 0);
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";
    loadRack();
    {
        JuceAudioEngine engine;
        engine.initialise();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        const auto outputs = engine.outputDeviceNames();
        ASSERT_FALSE (outputs.empty());
        engine.setOutputDevice (outputs.front(), host, rack);
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_TRUE (engine.deviceManager.getCurrentAudioDevice()->isPlaying());
        const auto start = engine.master->callbackCount.load();
        ASSERT_TRUE (hosttest::eventually ([&] { return engine.master->callbackCount.load() > start + 2; })) << "callbacks run";

        turnKnobs();
        EXPECT_EQ (savedValues().second, kDefault) << "the bypassed effect is played by no device";

        const auto before = engine.master->callbackCount.load();
        engine.flushParameterChanges (host);
        EXPECT_GE (engine.master->callbackCount.load(), before + 2);
        EXPECT_EQ (savedValues(), Values (kPlayedValue, kBypassedValue));
        engine.clearGraph();
    }
    host.unloadAll();
}

TEST_F (ParameterFlushTest, AStalledDeviceIsWaitedForBrieflyAndWhatItPlaysIsLeftToIt)
{
    // A device that is open and playing but whose callbacks only come when the test runs a block.
    loadRack();
    JuceAudioEngine engine;
    auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
    engine.deviceManager.addAudioDeviceType (std::move (type));
    engine.initialise();
    auto* device = dynamic_cast<vesk::test::FakeAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isPlaying());
    engine.rebuildGraph (host, rack);

    turnKnobs();
    engine.flushParameterChanges (host);
    EXPECT_EQ (engine.master->callbackCount.load(), 0u);
    EXPECT_EQ (savedValues(), Values (kDefault, kBypassedValue)) << "the played effect is never processed from here";

    device->runBlock();
    EXPECT_EQ (savedValues(), Values (kPlayedValue, kBypassedValue)) << "the device's next callback carries it";
    engine.clearGraph();
}
} // namespace
