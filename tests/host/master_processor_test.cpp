// The master processor driven directly, the way the audio device's player drives it.
#include "app/vesk-rack-app/host/MasterProcessor.h"
#include "tests/host/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using vesk::host::GraphConfig;
using vesk::host::MasterProcessor;
using vesk::test::ProbeProcessor;

constexpr int kBlock = 256;

class MasterProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { master.prepareToPlay (48000.0, kBlock); }

    std::shared_ptr<ProbeProcessor> addProbe (int track, float level = 0.0f, float gain = 1.0f, int channels = 2)
    {
        auto probe = std::make_shared<ProbeProcessor> (level, gain, channels);
        graph.routes[(size_t) track].chain.push_back (probe);
        return probe;
    }

    void publish() { master.currentConfig.store (&graph); }

    /** One callback over a buffer whose channel c holds the constant inputs[c]. */
    juce::AudioBuffer<float> runBlock (std::initializer_list<float> inputs = { 0.0f, 0.0f },
                                       juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer ((int) inputs.size(), kBlock);
        int ch = 0;
        for (auto value : inputs)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch++), value, kBlock);
        master.processBlock (buffer, midi);
        return buffer;
    }

    static juce::MidiBuffer noteOn()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        return midi;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    GraphConfig graph;
    MasterProcessor master;
};

TEST_F (MasterProcessorTest, PlaysSilenceBeforeAGraphIsPublishedButStillCounts)
{
    const auto out = runBlock ({ 0.5f, 0.5f });
    EXPECT_EQ (out.getMagnitude (0, kBlock), 0.0f);
    EXPECT_EQ (master.callbackCount.load(), 1u);

    runBlock();
    EXPECT_EQ (master.callbackCount.load(), 2u);
    EXPECT_EQ (master.playHead.positionSamples.load(), 2 * kBlock);
}

TEST_F (MasterProcessorTest, PreparesBuffersAndPlayHead)
{
    EXPECT_EQ (master.getName(), "VeskMaster");
    EXPECT_EQ (master.sampleRate.load(), 48000.0);
    EXPECT_EQ (master.blockSize.load(), kBlock);
    for (auto& trackBuffer : master.trackBuffers)
    {
        EXPECT_EQ (trackBuffer.getNumChannels(), 2);
        EXPECT_EQ (trackBuffer.getNumSamples(), 4096);
    }
    EXPECT_EQ (master.inputBuffer.getNumChannels(), 32);
    EXPECT_EQ (master.panicMidi.getNumEvents(), 2080);

    auto position = master.playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 0);
    EXPECT_EQ (*position->getTimeInSeconds(), 0.0);

    runBlock();
    position = master.playHead.getPosition();
    EXPECT_EQ (*position->getTimeInSamples(), 256);
    EXPECT_NEAR (*position->getTimeInSeconds(), 0.005333, 1e-6);
    EXPECT_NEAR (*position->getPpqPosition(), 0.010667, 1e-6);
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getLoopPoints().hasValue());

    master.prepareToPlay (44100.0, 8192);
    EXPECT_EQ (master.trackBuffers[0].getNumSamples(), 8192);
    EXPECT_EQ (master.playHead.positionSamples.load(), 0);
}

TEST_F (MasterProcessorTest, MuteAndSoloDecideWhichTracksAreHeard)
{
    constexpr int kTracks = 6;
    std::vector<std::shared_ptr<ProbeProcessor>> probes;
    for (int t = 0; t < kTracks; ++t)
        probes.push_back (addProbe (t, (float) (1 << t)));
    publish();

    struct Case
    {
        std::set<int> solo, mute, heard;
    };
    const Case cases[] = {
        { {}, {}, { 0, 1, 2, 3, 4, 5 } },
        { { 1, 5 }, { 5 }, { 1 } },
        { {}, { 4 }, { 0, 1, 2, 3, 5 } },
        { { 2, 3 }, {}, { 2, 3 } },
        { { 3 }, { 3 }, {} },
        { {}, { 0, 1, 2, 3, 4, 5 }, {} },
    };

    for (const auto& c : cases)
    {
        std::uint64_t solo = 0, mute = 0, expected = 0;
        for (auto t : c.solo)
            solo |= 1u << t;
        for (auto t : c.mute)
            mute |= 1u << t;
        for (auto t : c.heard)
            expected |= 1u << t;
        master.muteSoloMask.store ((mute << 32) | solo);

        const auto out = runBlock();
        EXPECT_EQ ((std::uint64_t) out.getSample (0, 0), expected) << "solo " << solo << " mute " << mute;
        EXPECT_EQ ((std::uint64_t) out.getSample (1, kBlock - 1), 2 * expected);
    }
    for (auto& probe : probes)
        EXPECT_EQ (probe->blocks, (int) std::size (cases)) << "silent tracks keep running";
}

TEST_F (MasterProcessorTest, MidiGoesOnlyToTheTargetTracksVoice)
{
    auto voice0 = addProbe (0), fx0 = addProbe (0);
    graph.routes[0].receivesMidi = true;
    auto voice2 = addProbe (2), fx2 = addProbe (2);
    graph.routes[2].receivesMidi = true;
    auto noMidi3 = addProbe (3);
    auto live4 = addProbe (4);
    graph.routes[4].inputChannel = 0;
    publish();
    const std::shared_ptr<ProbeProcessor> all[] = { voice0, fx0, voice2, fx2, noMidi3, live4 };

    struct Case
    {
        int target;
        ProbeProcessor* receiver;
    };
    const Case cases[] = {
        { 2, voice2.get() }, { 0, voice0.get() }, { 3, nullptr }, { 4, nullptr }, { 16, nullptr }, { -1, nullptr }, { 7, nullptr },
    };
    for (const auto& c : cases)
    {
        master.midiTargetTrack.store (c.target);
        runBlock ({ 0.0f, 0.0f }, noteOn());
        for (auto& probe : all)
            EXPECT_EQ (probe->midiEvents, probe.get() == c.receiver ? 1 : 0) << "target " << c.target;
    }
}

TEST_F (MasterProcessorTest, MidiReachesOnlyTheTargetTracksTestSynth)
{
    std::shared_ptr<juce::AudioPluginInstance> synths[3];
    for (int t = 0; t < 3; ++t)
    {
        synths[t] = vesk::test::loadTestPlugin ("Test Synth.vst3", 48000.0, kBlock);
        auto fx = vesk::test::loadTestPlugin ("Test Fx.vst3", 48000.0, kBlock);
        ASSERT_TRUE (synths[t] != nullptr && fx != nullptr);
        graph.routes[(size_t) t] = { { synths[t], fx }, true, -1 };
    }
    publish();
    master.midiTargetTrack.store (1);

    const auto out = runBlock ({ 0.0f, 0.0f }, noteOn());
    runBlock();

    EXPECT_EQ (vesk::test::synthState (*synths[0], "noteOns"), 0.0);
    EXPECT_EQ (vesk::test::synthState (*synths[1], "noteOns"), 1.0);
    EXPECT_EQ (vesk::test::synthState (*synths[2], "noteOns"), 0.0);
    EXPECT_GT (out.getMagnitude (0, 0, kBlock), 0.01f) << "the played note is heard";
}

/** A probe that, like a plug-in with a MIDI output, writes one event into the MIDI buffer it was given. */
class MidiWritingProbe : public ProbeProcessor
{
public:
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        ProbeProcessor::processBlock (audio, midi);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    }
    using ProbeProcessor::processBlock;
};

TEST_F (MasterProcessorTest, MidiAProcessorWritesReachesOnlyTheProcessorsAfterItOnItsTrack)
{
    auto targetVoice = std::make_shared<MidiWritingProbe>();
    graph.routes[0] = { { targetVoice }, true, -1 };
    auto targetFx = addProbe (0);
    auto voice1 = addProbe (1);
    auto writingFx = std::make_shared<MidiWritingProbe>();
    graph.routes[1].chain.push_back (writingFx);
    graph.routes[1].receivesMidi = true;
    auto fxAfterWriter = addProbe (1);
    auto voice2 = addProbe (2);
    graph.routes[2].receivesMidi = true;
    auto live3 = addProbe (3);
    graph.routes[3].inputChannel = 0;
    publish();
    master.midiTargetTrack.store (0);

    for (int callback = 0; callback < 2; ++callback)
    {
        SCOPED_TRACE (callback);
        auto midi = noteOn();
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        master.processBlock (buffer, midi);

        EXPECT_EQ (targetVoice->midiEvents, 1);
        EXPECT_EQ (midi.getNumEvents(), 2) << "the callback's own buffer is left as the voice left it";
        EXPECT_EQ (targetFx->midiEvents, 0);
        EXPECT_EQ (voice1->midiEvents, 0);
        EXPECT_EQ (writingFx->midiEvents, 0);
        EXPECT_EQ (fxAfterWriter->midiEvents, 1);
        EXPECT_EQ (voice2->midiEvents, 0) << "another track's MIDI output never plays this track";
        EXPECT_EQ (live3->midiEvents, 0);
    }
}

TEST_F (MasterProcessorTest, PanicReachesEveryInstrumentInExactlyOneCallback)
{
    auto voice0 = addProbe (0), fx0 = addProbe (0);
    graph.routes[0].receivesMidi = true;
    auto voice5 = addProbe (5);
    graph.routes[5].receivesMidi = true;
    auto live6 = addProbe (6);
    graph.routes[6].inputChannel = 0;
    auto synth = vesk::test::loadTestPlugin ("Test Synth.vst3", 48000.0, kBlock);
    ASSERT_NE (synth, nullptr);
    graph.routes[9] = { { synth }, true, -1 };
    publish();
    master.midiTargetTrack.store (0);

    master.panicRequested.store (true);
    runBlock ({ 0.0f, 0.0f }, noteOn());
    EXPECT_FALSE (master.panicRequested.load());
    for (auto* voice : { voice0.get(), voice5.get() })
    {
        EXPECT_EQ (voice->midiEvents, 2080);
        EXPECT_EQ (voice->cc120, 16);
        EXPECT_EQ (voice->cc123, 16);
        EXPECT_EQ (voice->noteOffs, 2048);
        EXPECT_EQ (voice->noteOns, 0) << "the played note gives way to the panic";
    }
    EXPECT_EQ (fx0->midiEvents, 0);
    EXPECT_EQ (live6->midiEvents, 0);
    // JUCE's VST3 host hands a plug-in at most 2048 events per block and passes controllers only
    // through the plug-in's MIDI mapping, so of the 2080 panic events Test Synth sees the note-offs
    // among the first 2048.
    const auto synthNoteOffs = vesk::test::synthState (*synth, "noteOffs");
    EXPECT_EQ (synthNoteOffs, 2048.0 - 32.0);

    runBlock ({ 0.0f, 0.0f }, noteOn());
    EXPECT_EQ (voice0->midiEvents, 1);
    EXPECT_EQ (voice0->noteOns, 1);
    EXPECT_EQ (voice5->midiEvents, 0);
    EXPECT_EQ (vesk::test::synthState (*synth, "noteOffs"), synthNoteOffs) << "one panic, one callback";
}

TEST_F (MasterProcessorTest, LiveInputPicksItsChannels)
{
    struct Case
    {
        int channel;
        float left, right;
    };
    const Case cases[] = { { 0, 1.0f, 2.0f }, { 2, 3.0f, 4.0f }, { 3, 4.0f, 4.0f }, { 4, 0.0f, 0.0f }, { 31, 0.0f, 0.0f } };
    auto probe = addProbe (0);
    publish();

    for (const auto& c : cases)
    {
        graph.routes[0].inputChannel = c.channel;
        const auto out = runBlock ({ 1.0f, 2.0f, 3.0f, 4.0f });
        EXPECT_EQ (probe->firstIn[0], c.left) << "channel " << c.channel;
        EXPECT_EQ (probe->firstIn[1], c.right) << "channel " << c.channel;
        EXPECT_EQ (out.getSample (0, kBlock - 1), c.left);
        EXPECT_EQ (out.getSample (1, kBlock - 1), c.right);
        EXPECT_EQ (out.getMagnitude (2, 0, kBlock), 0.0f) << "only the stereo pair is played";
        EXPECT_EQ (out.getMagnitude (3, 0, kBlock), 0.0f);
    }
}

TEST_F (MasterProcessorTest, ABlockLongerThanPreparedIsPlayedWhole)
{
    constexpr int kLong = 5000; // beyond the 4096 samples prepareToPlay (48000, 256) allocates
    addProbe (0);
    graph.routes[0].inputChannel = 2;
    addProbe (1, 0.25f);
    publish();

    juce::AudioBuffer<float> buffer (4, kLong);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) (ch + 1), kLong);
    juce::MidiBuffer midi;
    master.processBlock (buffer, midi);

    for (const auto sample : { 0, 4095, 4096, kLong - 1 })
    {
        EXPECT_EQ (buffer.getSample (0, sample), 3.25f) << "sample " << sample;
        EXPECT_EQ (buffer.getSample (1, sample), 4.5f) << "sample " << sample;
    }
    EXPECT_EQ (master.playHead.positionSamples.load(), kLong);
}

TEST_F (MasterProcessorTest, OneOutputChannelTakesOnlyTheLeftSide)
{
    addProbe (0, 0.25f);
    addProbe (1, 0.5f);
    publish();

    const auto out = runBlock ({ 0.0f });
    ASSERT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getSample (0, 0), 0.75f);
    EXPECT_EQ (out.getSample (0, kBlock - 1), 0.75f);
}

TEST_F (MasterProcessorTest, PluginWiderThanStereoGetsAWideTrackBuffer)
{
    auto wide = addProbe (0, 0.25f, 1.0f, 6);
    auto after = addProbe (0);
    publish();

    const auto out = runBlock();
    EXPECT_EQ (wide->channelsSeen, 6);
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_EQ (out.getSample (1, 0), 0.5f);

    graph.routes[0].chain = { after };
    runBlock();
    EXPECT_EQ (after->channelsSeen, 2) << "a plain route is back to stereo";
}

TEST_F (MasterProcessorTest, ReleaseResourcesReachesEveryPublishedInstance)
{
    master.releaseResources(); // nothing published: nothing to do
    auto a = addProbe (0), b = addProbe (0), c = addProbe (15);
    publish();
    master.releaseResources();
    for (auto* probe : { a.get(), b.get(), c.get() })
        EXPECT_EQ (probe->releaseCalls, 1);
}

TEST_F (MasterProcessorTest, AcceptsOnlyAStereoOutput)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (master.isBusesLayoutSupported (layout));
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (master.isBusesLayoutSupported (layout)) << "the input side plays no part";
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (master.isBusesLayoutSupported (layout));
}
} // namespace
