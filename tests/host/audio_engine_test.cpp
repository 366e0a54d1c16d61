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
using vesk::test::OverlapProbe;
using vesk::test::ProbeProcessor;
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

    /** Puts an in-process processor into the host's slot, as if a plug-in had loaded there. */
    template <typename Processor>
    std::shared_ptr<Processor> put (int t, const SlotRef& slot, std::shared_ptr<Processor> processor)
    {
        const auto index = slot.kind == SlotKind::Fx ? slot.fx_index : 0;
        host.plugins[{ t, (std::int32_t) slot.kind, index }].instance = processor;
        if (slot.kind == SlotKind::Voice)
            setVoice (t, TargetType::VstInstrument);
        else
            addFx (t);
        return processor;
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
    EXPECT_EQ (synth->getPlayHead(), &engine.master->tempoPlayHead);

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

TEST_F (AudioEngineTest, EachNewlyPreparedInstanceRunsOneSilentPanicBlockAtThePreparedSize)
{
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    engine.master->prepareToPlay (48000.0, 256);
    const auto voice = put (0, kVoice, std::make_shared<ProbeProcessor>());
    const auto effect = put (0, fx (0), std::make_shared<ProbeProcessor> (0.5f));
    const auto synth = load (1, kVoice, "Test Synth.vst3");
    const auto stateBefore = hosttest::pluginStateXml (*synth);
    ASSERT_NE (stateBefore, nullptr);

    engine.rebuildGraph (host, rack);

    // In process: the whole panic as MIDI, over a silent block of the prepared size.
    for (const auto* probe : { voice.get(), effect.get() })
    {
        EXPECT_EQ (probe->prepareCalls, 1);
        EXPECT_EQ (probe->preparedBlock, 256);
        EXPECT_EQ (probe->blocks, 1);
        EXPECT_EQ (probe->samplesSeen, 256);
        EXPECT_EQ (probe->midiEvents, 2080);
        EXPECT_EQ (probe->noteOffs, 2048);
        EXPECT_EQ (probe->cc120, 16);
        EXPECT_EQ (probe->noteOns, 0);
        EXPECT_EQ (probe->firstIn[0], 0.0f) << "silent input";
    }
    // A VST3 voice: the note-offs, every one of them, and nothing else of its state changes.
    EXPECT_EQ (synthState (*synth, "noteOffs"), 2048.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 256.0);
    const auto stateAfter = hosttest::pluginStateXml (*synth);
    for (int i = 0; i < stateBefore->getNumAttributes(); ++i)
    {
        const auto name = stateBefore->getAttributeName (i);
        if (name != "noteOffs" && name != "sampleRate" && name != "blockSize")
        {
            EXPECT_EQ (stateAfter->getStringAttribute (name), stateBefore->getAttributeValue (i)) << name;
        }
    }

    // Instances the graph already plays run nothing more.
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (voice->blocks, 1);
    EXPECT_EQ (synthState (*synth, "noteOffs"), 2048.0);

    // Prepared again after a clear, each runs its block once more, at the new size.
    engine.master->prepareToPlay (48000.0, 128);
    engine.clearGraph();
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (voice->prepareCalls, 2);
    EXPECT_EQ (voice->blocks, 2);
    EXPECT_EQ (effect->samplesSeen, 128);
    EXPECT_EQ (synthState (*synth, "noteOffs"), 4096.0);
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
}

TEST_F (AudioEngineTest, ReplacedInstancesAreFreedAtOnceWhileNothingCallsTheMaster)
{
    const auto onFakeDevice = [] (JuceAudioEngine& e, bool failsToOpen) {
        auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
        type->failOpen = failsToOpen;
        e.deviceManager.addAudioDeviceType (std::move (type));
        e.initialise();
    };
    struct Case
    {
        const char* what;
        std::function<void (JuceAudioEngine&)> setUp;
    };
    const Case cases[] = {
        { "no master yet", [] (JuceAudioEngine&) {} },
        { "no device: it would not open", [&] (JuceAudioEngine& e) { onFakeDevice (e, true); } },
        { "the device stopped, as a JACK device does when its server goes",
          [&] (JuceAudioEngine& e) {
              onFakeDevice (e, false);
              e.deviceManager.getCurrentAudioDevice()->stop();
          } },
        { "the device closed",
          [&] (JuceAudioEngine& e) {
              onFakeDevice (e, false);
              e.deviceManager.closeAudioDevice();
          } },
    };
    for (const auto& c : cases)
    {
        JuceAudioEngine idle;
        c.setUp (idle);

        std::weak_ptr<ProbeProcessor> first;
        for (int i = 0; i < 20; ++i)
        {
            const auto replacement = put (0, kVoice, std::make_shared<ProbeProcessor>());
            if (i == 0)
                first = replacement;
            idle.rebuildGraph (host, rack);
        }
        EXPECT_TRUE (first.expired()) << c.what;
        EXPECT_TRUE (idle.retired.empty()) << c.what;
        EXPECT_EQ (idle.current->routes[0].chain.front(), host.instanceFor (0, kVoice)) << c.what;
    }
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
    EXPECT_EQ (engine.master->tempoPlayHead.bpm.load(), 90.0);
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

TEST_F (FakeDeviceEngineTest, WhileTheDeviceRunsRetiredGraphsAreFreedOnceTheCountPassesTheirStampByTwo)
{
    start(); // the device runs, but only the test moves the count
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

TEST_F (FakeDeviceEngineTest, UnloadedPluginLivesUntilNoGraphHoldsIt)
{
    start();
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

TEST_F (FakeDeviceEngineTest, StartsOnTheDefaultOutputAndPlaysTheMaster)
{
    start();
    ASSERT_NE (engine.master, nullptr);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.currentOutputDeviceName(), "Fake: Fake Out");
    EXPECT_EQ (engine.currentInputDeviceName(), "Fake: Fake Out") << "no input chosen yet: the open device's name";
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
    // Each device named after its type too, as Setup lists the devices of every type.
    EXPECT_EQ (engine.inputDeviceNames(),
               (std::vector<std::string> { "Fake: Fake In 1", "Fake: Fake In 3", "Fake: Fake In 4", "Fake: Fake In 5" }));
    EXPECT_EQ (engine.outputDeviceNames(), (std::vector<std::string> { "Fake: Fake Out", "Fake: Fake Out B" }));
    EXPECT_GT (fakeType->scans, 0);

    struct Case
    {
        const char* device;
        std::vector<std::pair<std::string, int>> choices;
    };
    const Case cases[] = {
        { "Fake: Fake In 1", { { "In 1 (mono)", 0 } } },
        { "Fake: Fake In 3", { { "In 1/2", 0 }, { "In 3 (mono)", 2 } } },
        { "Fake: Fake In 4", { { "In 1/2", 0 }, { "In 3/4", 2 } } },
        { "Fake: Fake In 5", { { "In 1/2", 0 }, { "In 3/4", 2 }, { "In 5 (mono)", 4 } } },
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
    engine.setOutputDevice ("Fake: Fake Out B", host, rack);
    EXPECT_EQ (engine.currentOutputDeviceName(), "Fake: Fake Out B");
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

TEST_F (FakeDeviceEngineTest, ADeviceThatRestartsByItselfPlaysEveryInstanceAgainAfterTheWatchLooks)
{
    start();
    const auto synth = load (0, kVoice, "Test Synth.vst3");
    const auto effect = load (0, fx (0), "Test Fx.vst3");
    const auto probe = put (1, kVoice, std::make_shared<ProbeProcessor>());
    engine.rebuildGraph (host, rack);
    engine.setMidiTargetTrack (0);

    struct Case
    {
        const char* what;
        std::function<void()> action;
        bool restarted; // the device stopped or started without the engine: the instances are released
        double rate;    // the figures they run at once the watch has looked
    };
    const Case cases[] = {
        { "JACK's device restarting as its port connections change", [&] { device().restart(); }, true, 44100.0 },
        { "the device manager reopening the device after a device list change",
          [&] {
              fakeType->sampleRate = 48000.0;
              engine.deviceManager.closeAudioDevice();
              engine.deviceManager.restartLastAudioDevice();
          },
          true, 48000.0 },
        { "stopped, looked at, started again",
          [&] {
              device().stop();
              engine.deviceWatch.timerCallback(); // nothing plays: nothing to do yet
              device().resume();
          },
          true, 48000.0 },
        { "the engine's own device change",
          [&] {
              fakeType->sampleRate = 96000.0;
              engine.setOutputDevice ("Fake Out B", host, rack);
          },
          false, 96000.0 },
        { "nothing", [] {}, false, 96000.0 },
    };
    double notes = 0.0;
    for (const auto& c : cases)
    {
        c.action();

        // A released VST3 instance is not processed: deaf until the watch has looked.
        engine.playTestNote();
        device().runBlock();
        notes += c.restarted ? 0.0 : 1.0;
        EXPECT_EQ (synthState (*synth, "noteOns"), notes) << c.what;

        const auto prepares = probe->prepareCalls;
        engine.deviceWatch.timerCallback();
        engine.deviceWatch.timerCallback();
        EXPECT_EQ (probe->prepareCalls - prepares, c.restarted ? 1 : 0) << c.what << ": once per restart";
        EXPECT_EQ (probe->preparedRate, c.rate) << c.what;
        EXPECT_EQ (synthState (*synth, "sampleRate"), c.rate) << c.what;
        EXPECT_EQ (effect->getSampleRate(), c.rate) << c.what;

        // Played on with no user action: the synth hears the test note, and sounds.
        engine.playTestNote();
        device().runBlock();
        EXPECT_EQ (synthState (*synth, "noteOns"), ++notes) << c.what;
        EXPECT_GT (device().runBlock().getMagnitude (0, 0, 128), 0.01f) << c.what;
        engine.allNotesOff();
        device().runBlock();
    }
}

TEST_F (FakeDeviceEngineTest, ANewBlockSizeThatTheDeviceReportsGetsEveryInstancePreparedAgainAtIt)
{
    // In-process probes only: a plug-in handed a block longer than it was prepared for may write past
    // its buffers, and this device runs such blocks before anything is prepared again.
    start();
    const auto probe = put (1, kVoice, std::make_shared<ProbeProcessor>());
    const auto effect = put (1, fx (0), std::make_shared<ProbeProcessor>());
    engine.rebuildGraph (host, rack);
    ASSERT_EQ (engine.master->blockSize.load(), 512);

    struct Case
    {
        const char* what;
        int reported; // the device's size from now on, changed as JACK's is: without a restart
        int run;      // the callback that follows
        int prepared; // the size the master and every instance are then prepared for
        int preparedByWatch;
    };
    const Case cases[] = {
        { "raised", 2048, 2048, 2048, 1 },
        { "lowered", 256, 256, 256, 1 },
        { "a shorter callback than the device reports", 256, 100, 256, 0 },
        { "a longer one than it reports: the master cuts it up", 256, 1024, 256, 0 },
        { "back where it was", 512, 512, 512, 1 },
    };
    for (const auto& c : cases)
    {
        device().blockSize = c.reported;
        device().runBlock (c.run);
        EXPECT_EQ (engine.master->callbackBlockSize.load(), c.run) << c.what;

        const auto prepares = probe->prepareCalls;
        engine.deviceWatch.timerCallback();
        engine.deviceWatch.timerCallback();
        EXPECT_EQ (probe->prepareCalls - prepares, c.preparedByWatch) << c.what;
        EXPECT_EQ (engine.master->blockSize.load(), c.prepared) << c.what;
        EXPECT_EQ (probe->preparedBlock, c.prepared) << c.what;
        EXPECT_EQ (effect->preparedBlock, c.prepared) << c.what;

        device().runBlock();
        EXPECT_EQ (probe->samplesSeen, c.reported) << c.what;
    }
}

TEST_F (FakeDeviceEngineTest, TestNoteIsPlayedAndReleasedOnceAndAPanicCancelsTheRelease)
{
    start();
    const auto synth = load (3, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    engine.setMidiTargetTrack (3);

    const auto prewarmed = synthState (*synth, "noteOffs"); // the panic it ran before it was published
    EXPECT_EQ (device().runBlock().getMagnitude (0, 0, 512), 0.0f) << "the prewarm left nothing sounding";

    engine.playTestNote();
    EXPECT_TRUE (engine.autoOff.isTimerRunning());
    EXPECT_EQ (engine.autoOff.getTimerInterval(), 2000);
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 1.0);
    EXPECT_EQ (synthState (*synth, "noteOffs"), prewarmed);

    engine.playTestNote(); // again within two seconds: the timer restarts, one release follows
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 2.0);
    engine.autoOff.timerCallback(); // the timer fires
    EXPECT_FALSE (engine.autoOff.isTimerRunning());
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOffs"), prewarmed + 1.0);

    // A panic within the two seconds: the panic messages go out, the release does not.
    engine.playTestNote();
    device().runBlock();
    engine.allNotesOff();
    EXPECT_FALSE (engine.autoOff.isTimerRunning());
    device().runBlock();
    const auto afterPanic = synthState (*synth, "noteOffs");
    EXPECT_EQ (afterPanic, prewarmed + 1.0 + 2048.0);
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOffs"), afterPanic);
    EXPECT_EQ (synthState (*synth, "noteOns"), 3.0);
}

TEST_F (FakeDeviceEngineTest, PanicEndsEveryNoteOfAVst3VoiceInOneBlock)
{
    start();
    const auto synth = load (0, kVoice, "Test Synth.vst3");
    const auto probe = put (1, kVoice, std::make_shared<ProbeProcessor>());
    engine.rebuildGraph (host, rack);
    EXPECT_TRUE (route (0).vst3Voice);
    EXPECT_FALSE (route (1).vst3Voice);
    engine.setMidiTargetTrack (0);

    // Notes at both ends of the range, the last channel's highest ones included.
    const std::pair<int, int> notes[] = { { 1, 0 }, { 1, 60 }, { 16, 96 }, { 16, 127 } };
    for (const auto& [channel, note] : notes)
        engine.sendMidi (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100));
    device().runBlock(); // the collector may place them late in this block
    ASSERT_EQ (synthState (*synth, "noteOns"), 4.0);
    EXPECT_GT (device().runBlock().getMagnitude (0, 0, 512), 0.01f);
    const auto noteOffsBefore = synthState (*synth, "noteOffs");

    engine.allNotesOff();
    const auto panicBlock = device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOffs") - noteOffsBefore, 2048.0) << "every note of every channel";
    EXPECT_EQ (synthState (*synth, "cc120"), 0.0) << "no controllers: a VST3 voice would not get them as MIDI";
    EXPECT_EQ (panicBlock.getMagnitude (0, 0, 512), 0.0f) << "silent from the panic's block on";
    // A processor in this process takes the panic as it always was, controllers included.
    EXPECT_EQ (probe->midiEvents, 2080);
    EXPECT_EQ (probe->cc120, 16);
    EXPECT_EQ (probe->cc123, 16);
    EXPECT_EQ (probe->noteOffs, 2048);

    EXPECT_EQ (device().runBlock().getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (probe->midiEvents, 0) << "the panic went out in one block";
    EXPECT_EQ (synthState (*synth, "noteOffs") - noteOffsBefore, 2048.0);
}

TEST_F (FakeDeviceEngineTest, AnInstanceARetiredGraphMayStillPlayIsNeverPreparedUnderItsCallback)
{
    start();
    const auto voice = put (0, kVoice, std::make_shared<OverlapProbe>());
    const auto effect = put (0, fx (0), std::make_shared<OverlapProbe>());
    engine.rebuildGraph (host, rack);
    ASSERT_EQ (effect->prepareCalls, 1);
    auto& bypassed = rack.track (0).fx[0].bypassed;

    vesk::test::FakeCallbackThread audioThread (*fakeType);
    effect->holdNext = true;
    ASSERT_TRUE (effect->held.wait (5000)) << "a callback now sits inside the effect, reading its graph";

    // Bypassed and back while that callback still reads the graph that plays it: the effect is still
    // prepared at these figures, so it is left as it is.
    bypassed = true;
    engine.rebuildGraph (host, rack);
    bypassed = false;
    engine.rebuildGraph (host, rack);
    EXPECT_EQ (effect->prepareCalls, 1);
    EXPECT_EQ (route (0).chain.size(), 2u);

    // At other figures it is prepared again, but only once that callback has let go of the graph.
    bypassed = true;
    engine.rebuildGraph (host, rack);
    engine.master->sampleRate = 96000.0;
    std::thread letGo ([&] {
        juce::Thread::sleep (50);
        effect->release.signal();
    });
    bypassed = false;
    engine.rebuildGraph (host, rack);
    letGo.join();
    EXPECT_EQ (effect->prepareCalls, 2);
    EXPECT_EQ (effect->preparedRate, 96000.0);
    EXPECT_EQ (effect->overlaps.load(), 0);
    EXPECT_EQ (voice->overlaps.load(), 0);
}

TEST_F (FakeDeviceEngineTest, DeviceChangesAndRestartsPrepareEveryInstanceAgainButNeverUnderACallback)
{
    start();
    std::shared_ptr<OverlapProbe> probes[] = { put (0, kVoice, std::make_shared<OverlapProbe>()),
                                               put (0, fx (0), std::make_shared<OverlapProbe>()),
                                               put (1, kVoice, std::make_shared<OverlapProbe>()) };
    engine.rebuildGraph (host, rack);
    for (const auto& probe : probes)
        probe->slow = true;

    constexpr int kChanges = 20;
    {
        vesk::test::FakeCallbackThread audioThread (*fakeType);
        for (int i = 0; i < kChanges; ++i)
        {
            fakeType->sampleRate = (i / 2) % 2 == 0 ? 48000.0 : 44100.0; // in pairs: the same figures again too
            engine.setInputDevice (i % 2 == 0 ? "Fake In 4" : "Fake In 5", host, rack);
            juce::Thread::sleep (1);
            device().restart(); // the device's own stop and start, between two blocks
            engine.deviceWatch.timerCallback();
        }
    }
    EXPECT_GT (engine.master->callbackCount.load(), 0u);
    for (const auto& probe : probes)
    {
        EXPECT_EQ (probe->overlaps.load(), 0);
        EXPECT_EQ (probe->prepareCalls, 1 + 2 * kChanges) << "once per change, once per restart";
        EXPECT_EQ (probe->preparedRate, 44100.0);
    }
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

    // A device that still will not open is logged, with no previous device to go back to; the graph
    // is rebuilt all the same.
    log.lines.clear();
    const auto before = engine.current;
    engine.setInputDevice ("Fake In 4", host, rack);
    EXPECT_EQ (log.lines, (juce::StringArray { "Vesk Rack: audio device change failed: the fake device is unplugged",
                                               "Vesk Rack: multi-track graph rebuilt" }));
    EXPECT_EQ (engine.outputProblem(), "No audio output");
    EXPECT_NE (engine.current, before);
    EXPECT_EQ (engine.master->currentConfig.load(), engine.current.get());
    EXPECT_EQ (route (0).chain.size(), 1u);
}
TEST_F (FakeDeviceEngineTest, ADeviceThatIsNotHereKeepsThePreviousDevicePlaying)
{
    start();
    const auto synth = load (0, kVoice, "Test Synth.vst3");
    engine.rebuildGraph (host, rack);
    engine.setInputDevice ("Fake In 4", host, rack);
    engine.setMidiTargetTrack (0);
    ASSERT_EQ (engine.outputProblem(), "");

    // A set's input from another computer, and an output unplugged since the list was shown: the device
    // manager closes the working device before it finds out, and the engine opens it again.
    struct Case
    {
        bool input;
        const char* name;
    };
    double noteOns = 0.0;
    for (const auto& c : { Case { true, "Studio 1824" }, Case { false, "Monitors" } })
    {
        SCOPED_TRACE (c.name);
        log.lines.clear();
        if (c.input)
            engine.setInputDevice (c.name, host, rack);
        else
            engine.setOutputDevice (c.name, host, rack);

        EXPECT_EQ (logged ("Vesk Rack: audio device change failed: No such device: " + juce::String (c.name)), 1);
        EXPECT_EQ (engine.currentOutputDeviceName(), "Fake: Fake Out");
        EXPECT_EQ (engine.currentInputDeviceName(), "Fake: Fake In 4");
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (device().isPlaying());
        EXPECT_EQ (device().getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (engine.outputProblem(), "");

        // The graph plays on the reopened device.
        engine.playTestNote();
        device().runBlock();
        EXPECT_EQ (synthState (*synth, "noteOns"), ++noteOns);
        EXPECT_GT (device().runBlock().getMagnitude (0, 0, 512), 0.01f);
        engine.allNotesOff();
        device().runBlock();
    }
}

TEST_F (FakeDeviceEngineTest, WhenThePreviousDeviceWillNotOpenEitherBothAreLoggedAndNoOutputIsSaid)
{
    start();
    fakeType->failOpen = true; // the interface is gone: nothing of this type opens any more
    log.lines.clear();
    engine.setOutputDevice ("Fake Out B", host, rack);

    EXPECT_EQ (logged ("Vesk Rack: audio device change failed: the fake device is unplugged"), 1);
    EXPECT_EQ (logged ("Vesk Rack: the previous audio device did not reopen: the fake device is unplugged"), 1);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.outputProblem(), "No audio output");

    // Back again: choosing the output plays.
    fakeType->failOpen = false;
    engine.setOutputDevice ("Fake Out", host, rack);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.outputProblem(), "");
    const auto before = engine.master->callbackCount.load();
    device().runBlock();
    EXPECT_EQ (engine.master->callbackCount.load(), before + 1);
}

TEST_F (FakeDeviceEngineTest, ADeviceThatStoppedByItselfIsSaidAndChoosingItAgainReconnects)
{
    start();
    const auto synth = load (0, kVoice, "Test Synth.vst3");
    engine.setOutputDevice ("Fake Out", host, rack); // chosen by hand: the choice below is the very same
    engine.setMidiTargetTrack (0);
    log.lines.clear();

    // What a device does when its server goes away: it stops its callbacks and closes, on its own.
    device().close();
    EXPECT_EQ (engine.outputProblem(), "Audio device stopped: Fake Out closed");
    EXPECT_EQ (engine.currentOutputDeviceName(), "Fake: Fake Out");

    // The same choice again is a new connection, not a choice already made.
    engine.setOutputDevice ("Fake Out", host, rack);
    EXPECT_TRUE (device().isOpen());
    EXPECT_TRUE (device().isPlaying());
    EXPECT_EQ (engine.outputProblem(), "");
    EXPECT_EQ (log.lines, juce::StringArray { "Vesk Rack: multi-track graph rebuilt" }) << "no failure on the way";
    engine.playTestNote();
    device().runBlock();
    EXPECT_EQ (synthState (*synth, "noteOns"), 1.0);
    EXPECT_GT (device().runBlock().getMagnitude (0, 0, 512), 0.01f);
}
} // namespace
