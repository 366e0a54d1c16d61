// The audio engine: graph rules, the lock-free hand-over's reclamation, devices (a fake device type
// whose callbacks the test drives), MIDI targets, mute and solo, panic and the test note.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using hosttest::fx;
using hosttest::kVoice;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;
using vesk::host::GraphConfig;
using vesk::test::synthState;

class AudioEngineTest : public ::testing::Test
{
protected:
    /** Loads the bundle into the host's slot and gives the rack the matching slot record. */
    std::shared_ptr<juce::AudioPluginInstance> load (int t, const SlotRef& slot, const char* bundle)
    {
        EXPECT_TRUE (hosttest::loadInto (host, t, slot, hosttest::testPlugin (bundle))) << bundle;
        if (slot.kind == SlotKind::Voice)
            setVoice (t, TargetType::VstInstrument);
        else
            addFx (t);
        return host.instanceFor (t, slot);
    }

    Slot& setVoice (int t, TargetType type, int inputChannel = -1)
    {
        auto& voice = rack.track (t).voice.emplace();
        voice.target_type = type;
        voice.input_channel_base = inputChannel;
        return voice;
    }

    Slot& addFx (int t, bool bypassed = false)
    {
        auto& effect = rack.track (t).fx.emplace_back();
        effect.kind = SlotKind::Fx;
        effect.target_type = TargetType::VstFx;
        effect.bypassed = bypassed;
        return effect;
    }

    const vesk::host::TrackRoute& route (int t) const { return engine.current->routes[(size_t) t]; }

    int logged (const juce::String& line) const
    {
        int n = 0;
        for (const auto& l : log.lines)
            n += l == line ? 1 : 0;
        return n;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine; // after the host: the graphs let go of their instances first
};

TEST_F (AudioEngineTest, GraphFollowsTheRacksRules)
{
    // Track 0: instrument, bypassed effect A, effect B -> [voice, B].
    const auto synth0 = load (0, kVoice, "Test Synth.vst3");
    const auto a = load (0, fx (0), "Test Fx.vst3");
    const auto b = load (0, fx (1), "Test Fx.vst3");
    rack.track (0).fx[0].bypassed = true;
    // Track 1: live input on channel 2 with an effect -> [effect], no MIDI.
    setVoice (1, TargetType::AudioInput, 2);
    const auto live = load (1, fx (0), "Test Fx.vst3");
    // Track 2: live input without a channel: empty, its effect included.
    setVoice (2, TargetType::AudioInput, -1);
    load (2, fx (0), "Test Fx.vst3");
    // Track 3: a voice naming a plug-in that did not load silences its effects.
    setVoice (3, TargetType::VstInstrument).identity = { "vst3", "/gone/Missing.vst3" };
    load (3, fx (0), "Test Fx.vst3");
    // Track 4: effects but no voice.
    load (4, fx (0), "Test Fx.vst3");
    // Track 5: an effect slot without a plug-in is passed over.
    const auto synth5 = load (5, kVoice, "Test Synth.vst3");
    addFx (5);
    const auto after = load (5, fx (1), "Test Fx.vst3");

    engine.rebuildGraph (host, rack);

    ASSERT_NE (engine.current, nullptr);
    using Chain = std::vector<std::shared_ptr<juce::AudioPluginInstance>>;
    struct Expected
    {
        int track;
        Chain chain;
        bool receivesMidi;
        int inputChannel;
    };
    const Expected expected[] = {
        { 0, { synth0, b }, true, -1 },
        { 1, { live }, false, 2 },
        { 2, {}, false, -1 },
        { 3, {}, false, -1 },
        { 4, {}, false, -1 },
        { 5, { synth5, after }, true, -1 },
        { 6, {}, false, -1 },
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ (route (e.track).chain, e.chain) << "track " << e.track;
        EXPECT_EQ (route (e.track).receivesMidi, e.receivesMidi) << "track " << e.track;
        EXPECT_EQ (route (e.track).inputChannel, e.inputChannel) << "track " << e.track;
    }
    EXPECT_EQ (logged ("Vesk Rack: multi-track graph rebuilt"), 1);
    EXPECT_EQ (a.use_count(), 2) << "a bypassed effect is held by the host only";
}

TEST_F (AudioEngineTest, NewInstancesRunAtTheMastersRateAndOnlyNewOnesArePrepared)
{
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    engine.master->prepareToPlay (48000.0, 1024);

    const auto synth = load (0, kVoice, "Test Synth.vst3");
    ASSERT_EQ (synthState (*synth, "sampleRate"), 44100.0) << "loaded at the host's figures";

    engine.rebuildGraph (host, rack);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 48000.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 1024.0);
    EXPECT_EQ (synth->getSampleRate(), 48000.0);
    EXPECT_EQ (synth->getPlayHead(), &engine.master->playHead);

    // Already playing: a second rebuild leaves it alone, even though the master's figures changed.
    engine.master->prepareToPlay (96000.0, 256);
    const auto second = load (1, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 48000.0);
    EXPECT_EQ (synthState (*second, "sampleRate"), 96000.0);

    // After a clear nothing counts as playing, so every instance is prepared again.
    engine.clearGraph();
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 96000.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 256.0);
}

TEST_F (AudioEngineTest, RetiredGraphsAreFreedOnceTheCountPassesTheirStampByTwo)
{
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    auto& count = engine.master->callbackCount;

    count = 10;
    auto first = std::make_shared<GraphConfig>();
    std::weak_ptr<GraphConfig> g0 = first;
    engine.publishConfig (std::move (first));
    EXPECT_EQ (engine.master->currentConfig.load(), engine.current.get());
    EXPECT_TRUE (engine.retired.empty());

    // Three publishes while the count goes 10 -> 11 -> 12.
    std::weak_ptr<GraphConfig> g[3];
    for (int i = 0; i < 3; ++i)
    {
        count = 10u + (std::uint64_t) i;
        auto next = std::make_shared<GraphConfig>();
        g[i] = next;
        engine.publishConfig (std::move (next));
        EXPECT_EQ (engine.master->currentConfig.load(), g[i].lock().get());
    }
    // g0 retired at 10 went at the publish that saw 12; g[0] (11) and g[1] (12) wait.
    EXPECT_TRUE (g0.expired());
    ASSERT_EQ (engine.retired.size(), 2u);
    EXPECT_EQ (engine.retired[0].retiredAt, 11u);
    EXPECT_EQ (engine.retired[1].retiredAt, 12u);

    // Between publishes nothing is freed, however far the count runs.
    count = 100;
    EXPECT_FALSE (g[0].expired());

    count = 13;
    engine.publishConfig (std::make_shared<GraphConfig>());
    EXPECT_TRUE (g[0].expired());
    EXPECT_FALSE (g[1].expired()) << "retired at 12, it stays until a publish sees 14";

    count = 14;
    engine.clearGraph();
    EXPECT_TRUE (g[1].expired());
    EXPECT_FALSE (g[2].expired()) << "retired at 13";
}

TEST_F (AudioEngineTest, UnloadedPluginLivesUntilNoGraphHoldsIt)
{
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    std::weak_ptr<juce::AudioPluginInstance> synth = load (0, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);

    host.unloadAll();
    EXPECT_FALSE (synth.expired()) << "the published graph still plays it";

    engine.clearGraph(); // retired at 0
    EXPECT_FALSE (synth.expired());
    engine.master->callbackCount = 2;
    engine.clearGraph();
    EXPECT_TRUE (synth.expired());
}

TEST_F (AudioEngineTest, WithoutAMasterSettersDoNothingAndRebuildsUseDefaults)
{
    engine.setMidiTargetTrack (3);
    engine.updateMuteSolo (rack);
    engine.allNotesOff();
    engine.setTempo (90.0);
    EXPECT_EQ (engine.tempo(), 120.0);
    EXPECT_TRUE (engine.inputChannelChoices().empty());
    EXPECT_EQ (engine.currentInputDeviceName(), "");

    const auto synth = load (0, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (route (0).chain.front(), synth);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 512.0);

    engine.clearGraph();
    EXPECT_EQ (engine.retired.size(), 1u) << "nothing counts callbacks, so nothing is freed";
}

TEST_F (AudioEngineTest, MidiTargetMuteSoloAndTempoReachTheMaster)
{
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    engine.setMidiTargetTrack (7);
    EXPECT_EQ (engine.master->midiTargetTrack.load(), 7);

    rack.track (1).soloed = true;
    rack.track (5).soloed = true;
    rack.track (5).muted = true;
    rack.track (15).muted = true;
    engine.updateMuteSolo (rack);
    EXPECT_EQ (engine.master->muteSoloMask.load(), (std::uint64_t { 0x8020 } << 32) | 0x22);

    engine.allNotesOff();
    EXPECT_TRUE (engine.master->panicRequested.load());

    engine.setTempo (90.0);
    EXPECT_EQ (engine.tempo(), 90.0);
    EXPECT_EQ (engine.master->playHead.bpm.load(), 90.0);
}

/** The engine started on a fake device type, the only one the device manager knows. */
class FakeDeviceEngineTest : public AudioEngineTest
{
protected:
    void start()
    {
        auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
        fakeType = type.get();
        engine.deviceManager.addAudioDeviceType (std::move (type));
        configure (*fakeType);
        engine.initialise();
    }

    virtual void configure (vesk::test::FakeAudioDeviceType&) {}

    vesk::test::FakeAudioDevice& device()
    {
        return *dynamic_cast<vesk::test::FakeAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
    }

    vesk::test::FakeAudioDeviceType* fakeType = nullptr;
};

TEST_F (FakeDeviceEngineTest, StartsOnTheDefaultOutputAndPlaysTheMaster)
{
    start();
    ASSERT_NE (engine.master, nullptr);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.currentOutputDeviceName(), "Fake Out");
    EXPECT_EQ (engine.currentInputDeviceName(), "Fake Out") << "no input chosen yet: the open device's name";
    EXPECT_EQ (device().getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device().getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_TRUE (engine.midiInputs.isEmpty()) << "no MIDI device here";
    EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);

    device().runBlock();
    device().runBlock();
    EXPECT_EQ (engine.master->callbackCount.load(), 2u) << "silence before a graph, but counted";
    EXPECT_EQ (logged ("Vesk Rack: audio device init failed: the fake device is unplugged"), 0);
}

TEST_F (FakeDeviceEngineTest, ListsDevicesAndLabelsInputChannels)
{
    start();
    EXPECT_EQ (engine.inputDeviceNames(), (std::vector<std::string> { "Fake In 1", "Fake In 3", "Fake In 4", "Fake In 5" }));
    EXPECT_EQ (engine.outputDeviceNames(), (std::vector<std::string> { "Fake Out", "Fake Out B" }));
    EXPECT_GT (fakeType->scans, 0);

    struct Case
    {
        const char* device;
        std::vector<std::pair<std::string, int>> choices;
    };
    const Case cases[] = {
        { "Fake In 1", { { "In 1 (mono)", 0 } } },
        { "Fake In 3", { { "In 1/2", 0 }, { "In 3 (mono)", 2 } } },
        { "Fake In 4", { { "In 1/2", 0 }, { "In 3/4", 2 } } },
        { "Fake In 5", { { "In 1/2", 0 }, { "In 3/4", 2 }, { "In 5 (mono)", 4 } } },
    };
    for (const auto& c : cases)
    {
        engine.setInputDevice (c.device, host, rack);
        EXPECT_EQ (engine.currentInputDeviceName(), c.device);
        std::vector<std::pair<std::string, int>> choices;
        for (const auto& choice : engine.inputChannelChoices())
            choices.emplace_back (choice.label, choice.channel);
        EXPECT_EQ (choices, c.choices) << c.device;
    }
    EXPECT_EQ (device().getActiveInputChannels().countNumberOfSetBits(), 5);
}

TEST_F (FakeDeviceEngineTest, ChangingDevicesPreparesEveryInstanceAtTheNewFigures)
{
    start();
    const auto synth = load (0, kVoice, "Test Synth.vst3");
    const auto effect = load (0, fx (0), "Test Fx.vst3");
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);

    fakeType->sampleRate = 48000.0;
    fakeType->blockSize = 1024;
    engine.setInputDevice ("Fake In 4", host, rack);
    EXPECT_EQ (engine.master->sampleRate.load(), 48000.0);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 48000.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 1024.0);
    EXPECT_EQ (effect->getSampleRate(), 48000.0);
    EXPECT_EQ (route (0).chain.size(), 2u);

    fakeType->sampleRate = 96000.0;
    fakeType->blockSize = 128;
    engine.setOutputDevice ("Fake Out B", host, rack);
    EXPECT_EQ (engine.currentOutputDeviceName(), "Fake Out B");
    EXPECT_EQ (device().getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (synthState (*synth, "sampleRate"), 96000.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 128.0);

    // The reopened device plays the rebuilt graph.
    engine.setMidiTargetTrack (0);
    engine.playTestNote();
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 1.0);
    const auto out = device().runBlock();
    EXPECT_GT (out.getMagnitude (0, 0, 128), 0.01f);
}

TEST_F (FakeDeviceEngineTest, TestNoteIsPlayedAndReleasedOnceAndAPanicCancelsTheRelease)
{
    start();
    const auto synth = load (3, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    engine.setMidiTargetTrack (3);

    engine.playTestNote();
    EXPECT_TRUE (engine.autoOff.isTimerRunning());
    EXPECT_EQ (engine.autoOff.getTimerInterval(), 2000);
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 1.0);
    EXPECT_EQ (synthState (*synth, "noteOffs"), 0.0);

    engine.playTestNote(); // again within two seconds: the timer restarts, one release follows
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 2.0);
    engine.autoOff.timerCallback(); // the timer fires
    EXPECT_FALSE (engine.autoOff.isTimerRunning());
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOffs"), 1.0);

    // A panic within the two seconds: the panic messages go out, the release does not.
    engine.playTestNote();
    device().runBlock();
    engine.allNotesOff();
    EXPECT_FALSE (engine.autoOff.isTimerRunning());
    device().runBlock();
    const auto afterPanic = synthState (*synth, "noteOffs");
    EXPECT_GT (afterPanic, 2000.0);
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOffs"), afterPanic);
    EXPECT_EQ (synthState (*synth, "noteOns"), 3.0);
}

TEST_F (FakeDeviceEngineTest, DeviceFailureIsLoggedAndTheEngineStaysUsable)
{
    auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
    type->failOpen = true;
    engine.deviceManager.addAudioDeviceType (std::move (type));
    engine.initialise();

    EXPECT_EQ (logged ("Vesk Rack: audio device init failed: the fake device is unplugged"), 1);
    ASSERT_NE (engine.master, nullptr);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine.inputChannelChoices().empty());

    load (0, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (engine.master->currentConfig.load(), engine.current.get());
    engine.setMidiTargetTrack (4);
    EXPECT_EQ (engine.master->midiTargetTrack.load(), 4);

    // A device that still will not open is not reported; the graph is rebuilt all the same.
    log.lines.clear();
    const auto before = engine.current;
    engine.setInputDevice ("Fake In 4", host, rack);
    EXPECT_EQ (log.lines, juce::StringArray { "Vesk Rack: multi-track graph rebuilt" });
    EXPECT_NE (engine.current, before);
    EXPECT_EQ (engine.master->currentConfig.load(), engine.current.get());
    EXPECT_EQ (route (0).chain.size(), 1u);
}
} // namespace
