// The master processor driven directly, the way the audio device's player drives it.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/MasterProcessor.h"
#include "tests/host/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using vesk::host::GraphConfig;
using vesk::host::MasterProcessor;
using vesk::test::ProbeProcessor;

constexpr int kBlock = 256;

// Fixture that drives a MasterProcessor by hand. Tests fill `graph.routes`, call publish(), then
// run callbacks. Members are destroyed in reverse order, so `master` goes before `graph` and the
// published pointer never outlives the graph. `juceRuntime` is declared first, so it outlives
// both.
class MasterProcessorTest : public ::testing::Test
{
protected:
    // Every MasterProcessorTest starts prepared at 48 kHz with 256-sample blocks. The tests that
    // prepare again do so afterwards and replace these sizes.
    void SetUp() override { master.prepareToPlay (48000.0, kBlock); }

    // Appends to the track's chain, so the first probe added to a track sits at chain[0], the
    // place the MIDI tests treat as the track's voice. Later probes follow it as effects. The
    // shared_ptr is returned so the test can read the probe's counters after callbacks. The tests
    // below expect a probe of level L with silent input to play L on the left and 2L on the right.
    std::shared_ptr<ProbeProcessor> addProbe (int track, float level = 0.0f, float gain = 1.0f, int channels = 2)
    {
        auto probe = std::make_shared<ProbeProcessor> (level, gain, channels);
        graph.routes[(size_t) track].chain.push_back (probe);
        return probe;
    }

    // Stores the address of the fixture's own graph, not a copy. Later edits to `graph.routes`
    // therefore reach the next callback without publishing again, as the input-channel and chain
    // changes further down rely on.
    void publish() { master.currentConfig.store (&graph); }

    /** One callback over a buffer whose channel c holds the constant inputs[c]. */
    juce::AudioBuffer<float> runBlock (std::initializer_list<float> inputs = { 0.0f, 0.0f },
                                       juce::MidiBuffer midi = {})
    {
        // The number of values sets the channel count. For example, { 0.0f } gives a mono buffer
        // and four values give four channels. The buffer is processed in place and returned with
        // the master's output in it.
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
        // One note-on: channel 1, note 60, velocity 100, at sample 0.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        return midi;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    GraphConfig graph;
    MasterProcessor master;
};

// With nothing published the input is silenced, yet each callback is counted and the play head
// moves. Two 256-sample callbacks leave it at 512.
TEST_F (MasterProcessorTest, PlaysSilenceBeforeAGraphIsPublishedButStillCounts)
{
    const auto out = runBlock ({ 0.5f, 0.5f });
    EXPECT_EQ (out.getMagnitude (0, kBlock), 0.0f);
    EXPECT_EQ (master.callbackCount.load(), 1u);

    runBlock();
    EXPECT_EQ (master.callbackCount.load(), 2u);
    EXPECT_EQ (master.tempoPlayHead.positionSamples.load(), 2 * kBlock);
}

// After one 256-sample block at 48 kHz the play head reads 256 / 48000 = 0.005333 s. At the fixed
// 120 bpm that is 0.005333 × 2 = 0.010667 quarter notes.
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
    // The input buffer is expected to hold 32 channels. This is why the live-input test below can
    // ask for channel 31.
    EXPECT_EQ (master.inputBuffer.getNumChannels(), 32);
    // The panic burst is built in advance. The panic test below breaks its 2080 events into 2048
    // note-offs, 16 CC120 and 16 CC123.
    EXPECT_EQ (master.panicMidi.getNumEvents(), 2080);

    auto position = master.tempoPlayHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 0);
    EXPECT_EQ (*position->getTimeInSeconds(), 0.0);

    runBlock();
    position = master.tempoPlayHead.getPosition();
    EXPECT_EQ (*position->getTimeInSamples(), 256);
    EXPECT_NEAR (*position->getTimeInSeconds(), 0.005333, 1e-6);
    EXPECT_NEAR (*position->getPpqPosition(), 0.010667, 1e-6);
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getLoopPoints().hasValue());

    // Preparing again with an 8192-sample block grows the track buffers to 8192 and puts the play
    // head back at zero.
    master.prepareToPlay (44100.0, 8192);
    EXPECT_EQ (master.trackBuffers[0].getNumSamples(), 8192);
    EXPECT_EQ (master.tempoPlayHead.positionSamples.load(), 0);
}

// Track t plays level 2^t, so the left output read as an integer is a bitmask of the tracks heard.
// For example, tracks 0 and 2 heard give 1 + 4 = 5.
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
    // The cases show the rules. With no solo, every unmuted track is heard. With any solo, only
    // soloed tracks are heard. Mute wins over solo: track 3 both soloed and muted leaves silence.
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
        // Mute bits go in the high 32 bits and solo bits in the low 32. For solo {1, 5} and mute
        // {5}, this stores (32 << 32) | 34 and expects 2, which is only track 1.
        master.muteSoloMask.store ((mute << 32) | solo);

        const auto out = runBlock();
        EXPECT_EQ ((std::uint64_t) out.getSample (0, 0), expected) << "solo " << solo << " mute " << mute;
        // The right channel is expected at twice the left, since each probe plays 2L on the right.
        EXPECT_EQ ((std::uint64_t) out.getSample (1, kBlock - 1), 2 * expected);
    }
    // Muting only keeps a track out of the mix. Every probe still runs once per case, so each
    // counts six blocks.
    for (auto& probe : probes)
        EXPECT_EQ (probe->blocks, (int) std::size (cases)) << "silent tracks keep running";
}

// Only chain[0] of the target track, and only when that route has receivesMidi set, gets the
// incoming MIDI. Effects after it, the route without receivesMidi (3), the live-input route (4),
// the empty route (7) and the targets 16 and -1 all get nothing.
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
    int note = 40;
    for (const auto& c : cases)
    {
        master.midiTargetTrack.store (c.target);
        juce::MidiBuffer midi;
        // A fresh note matters here. The ownership test below shows a note struck again on another
        // track is first ended where it sounds, so reusing a note would send the old receiver an
        // extra event.
        midi.addEvent (juce::MidiMessage::noteOn (1, ++note, (juce::uint8) 100), 0); // a new note each time
        runBlock ({ 0.0f, 0.0f }, midi);
        for (auto& probe : all)
            EXPECT_EQ (probe->midiEvents, probe.get() == c.receiver ? 1 : 0) << "target " << c.target;
    }
}

// Three tracks each hold a loaded test synth followed by a test effect. The note played on target
// 1 must reach only that synth and be audible in the same callback.
TEST_F (MasterProcessorTest, MidiReachesOnlyTheTargetTracksTestSynth)
{
    std::shared_ptr<juce::AudioPluginInstance> synths[3];
    for (int t = 0; t < 3; ++t)
    {
        synths[t] = vesk::test::loadTestPlugin ("Test Synth.vst3", 48000.0, kBlock);
        auto fx = vesk::test::loadTestPlugin ("Test Fx.vst3", 48000.0, kBlock);
        ASSERT_TRUE (synths[t] != nullptr && fx != nullptr);
        // The brace form fills chain, receivesMidi and inputChannel in that order. The -1 is the
        // input channel used throughout these tests for routes with no live input.
        graph.routes[(size_t) t] = { { synths[t], fx }, true, -1 };
    }
    publish();
    master.midiTargetTrack.store (1);

    const auto out = runBlock ({ 0.0f, 0.0f }, noteOn());
    // This second, empty callback is never examined; only the first callback's output is checked
    // for the note.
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
    // The base probe counts what it received first. The controller is added afterwards, so this
    // probe never counts its own output.
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        ProbeProcessor::processBlock (audio, midi);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    }
    using ProbeProcessor::processBlock;
};

// Track 0 is the target, with a writing voice. Track 1 has a writing effect between a voice and
// another effect. The test expects the caller's buffer to keep only its note-on, the effect after
// the writer on track 1 to see the written controller, and every other processor to see nothing.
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

    // Two callbacks check that the written events do not build up from one callback to the next.
    for (int callback = 0; callback < 2; ++callback)
    {
        SCOPED_TRACE (callback);
        auto midi = noteOn();
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        master.processBlock (buffer, midi);

        EXPECT_EQ (targetVoice->midiEvents, 1);
        EXPECT_EQ (midi.getNumEvents(), 1) << "the voice writes into its track's own buffer";
        EXPECT_EQ (targetFx->midiEvents, 0);
        EXPECT_EQ (voice1->midiEvents, 0);
        EXPECT_EQ (writingFx->midiEvents, 0);
        EXPECT_EQ (fxAfterWriter->midiEvents, 1);
        EXPECT_EQ (voice2->midiEvents, 0) << "another track's MIDI output never plays this track";
        EXPECT_EQ (live3->midiEvents, 0);
    }
}

// The panic is requested before a callback that also carries a note-on. Both MIDI voices are
// expected to get the full burst: 16 channels × 128 notes = 2048 note-offs, plus one CC120 and one
// CC123 per channel. The note-on is expected to be dropped, and the flag is expected to be cleared
// by that same callback.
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
    // 2080 − 2048 = 32 events fall past the host's cap, leaving 2016 note-offs for the synth.
    EXPECT_EQ (synthNoteOffs, 2048.0 - 32.0);

    // The next callback carries no panic, so only the target voice sees the new note-on and the
    // synth's note-off count stays where it was.
    runBlock ({ 0.0f, 0.0f }, noteOn());
    EXPECT_EQ (voice0->midiEvents, 1);
    EXPECT_EQ (voice0->noteOns, 1);
    EXPECT_EQ (voice5->midiEvents, 0);
    EXPECT_EQ (vesk::test::synthState (*synth, "noteOffs"), synthNoteOffs) << "one panic, one callback";
}

// inputChannel c takes buffer channels c and c+1 as left and right. With four input channels, c =
// 3 repeats channel 3 on both sides. c = 4 and c = 31 find no input and stay silent.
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
        // Edited in place through the published pointer, with no publish between cases.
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

// Track 0 takes the live pair 3 and 4, and track 1's probe adds 0.25 and 0.5. The expected mix is
// 3.25 / 4.5 even at samples 4096 and 4999, which lie past the prepared track-buffer length.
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
    // The play head advances by the whole 5000-sample callback.
    EXPECT_EQ (master.tempoPlayHead.positionSamples.load(), kLong);
}

// With a single output channel only the tracks' left sides are summed: 0.25 + 0.5 = 0.75.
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

// A six-channel probe is handed a six-channel buffer, while the stereo output still gets its first
// two channels, 0.25 and 0.5.
TEST_F (MasterProcessorTest, PluginWiderThanStereoGetsAWideTrackBuffer)
{
    auto wide = addProbe (0, 0.25f, 1.0f, 6);
    auto after = addProbe (0);
    publish();

    const auto out = runBlock();
    EXPECT_EQ (wide->channelsSeen, 6);
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_EQ (out.getSample (1, 0), 0.5f);

    // The chain is replaced in place, so the next callback shows that a stereo-only chain is back
    // to a two-channel buffer.
    graph.routes[0].chain = { after };
    runBlock();
    EXPECT_EQ (after->channelsSeen, 2) << "a plain route is back to stereo";
}

TEST_F (MasterProcessorTest, ReleaseResourcesReachesEveryPublishedInstance)
{
    master.releaseResources(); // nothing published: nothing to do
    // The probes sit on tracks 0 and 15, and each is released exactly once.
    auto a = addProbe (0), b = addProbe (0), c = addProbe (15);
    publish();
    master.releaseResources();
    for (auto* probe : { a.get(), b.get(), c.get() })
        EXPECT_EQ (probe->releaseCalls, 1);
}

// Only the output bus decides: stereo is accepted and mono refused, whatever the input bus holds.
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

//==============================================================================
// Where notes end, and callbacks longer than the prepared block.

/** A voice that keeps what it was given: each event as a short text with the block it came in and its
    position there, each block's length, and the play head's sample position when the block began. */
class RecordingVoice : public ProbeProcessor
{
public:
    struct Event
    {
        std::string text;
        int block, position;
    };

    // Records after the base probe has counted. The block index is the number of blocks seen
    // before this one.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ProbeProcessor::processBlock (buffer, midi);
        const auto block = (int) blockLengths.size();
        blockLengths.push_back (buffer.getNumSamples());
        // Start positions are taken only when a play head was set. The subtraction assumes the
        // head already reads the end of the piece being played, as the long-callback test expects.
        if (auto* head = getPlayHead())
            blockStarts.push_back (*head->getPosition()->getTimeInSamples() - buffer.getNumSamples());

        // A burst of 2048 or more events is the panic. It is kept as one "panic" entry so case
        // expectations stay short.
        if (midi.getNumEvents() >= 2048)
        {
            events.push_back ({ "panic", block, 0 });
            return;
        }
        for (const auto metadata : midi)
            events.push_back ({ describe (metadata.getMessage()), block, metadata.samplePosition });
    }
    using ProbeProcessor::processBlock;

    // Examples: a channel-1 note-on for note 60 gives "on 1 60", and CC64 at 127 gives "cc 1 64
    // 127". By JUCE's defaults, a note-on of velocity 0 fails isNoteOn and passes isNoteOff, so it
    // reads as "off".
    static std::string describe (const juce::MidiMessage& m)
    {
        const auto channel = " " + std::to_string (m.getChannel());
        if (m.isNoteOn())
            return "on" + channel + " " + std::to_string (m.getNoteNumber());
        if (m.isNoteOff())
            return "off" + channel + " " + std::to_string (m.getNoteNumber());
        if (m.isController())
            return "cc" + channel + " " + std::to_string (m.getControllerNumber()) + " " + std::to_string (m.getControllerValue());
        if (m.isPitchWheel())
            return "bend" + channel;
        return "other";
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const auto& e : events)
            result.push_back (e.text);
        return result;
    }

    // Texts with the block index and sample position each event arrived at. These are never
    // cleared, so they span every callback the voice has run.
    std::vector<Event> events;
    std::vector<int> blockLengths;
    // Filled only for a voice with a play head set, such as in the long-callback test.
    std::vector<juce::int64> blockStarts;
};

/** One step of a player's session; every step is one callback. */
struct Step
{
    enum Kind
    {
        play,         // the message, at sample 0
        target,       // the MIDI target becomes `track`
        panic,        // a panic request
        replaceVoice, // `track` gets a new voice instance ("<track> new")
        removeVoice,  // `track` plays nothing
        restoreVoice, // `track` gets its first voice back
    };
    Kind kind;
    int track = 0;
    // Used only by `play` steps. The other kinds leave it default.
    juce::MidiMessage message {};
};

// A target step. The play helpers below leave `track` at 0, which their switch branch ignores.
Step to (int track) { return { Step::target, track }; }
Step on (int channel, int note) { return { Step::play, 0, juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100) }; }
Step off (int channel, int note) { return { Step::play, 0, juce::MidiMessage::noteOff (channel, note, (juce::uint8) 64) }; }
// Controller 64 is the MIDI sustain pedal. The cases treat 64 and 127 as pressed and 0 and 10 as
// released.
Step pedal (int channel, int value) { return { Step::play, 0, juce::MidiMessage::controllerEvent (channel, 64, value) }; }

TEST_F (MasterProcessorTest, NotesAndPedalsEndOnTheTracksThatTookThem)
{
    using Texts = std::vector<std::string>;
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::map<std::string, Texts> heard; // voice name ("0", "1", "2", "0 new", "3 live") -> what it got
    };
    // Pedal case traced: 127 on track 0 and 64 on track 1 both press. The first release on track 2
    // therefore goes to 0, 1 and 2. The later value of 10 finds nothing pressed since, so only the
    // target, 2, gets it.
    const Case cases[] = {
        { "a note held across a track change ends on the track that played it",
          { to (0), on (1, 60), to (1), off (1, 60) },
          { { "0", { "on 1 60", "off 1 60" } }, { "1", {} } } },
        { "the same note on two channels is two notes",
          { to (0), on (1, 60), to (1), on (2, 60), to (2), off (1, 60), off (2, 60) },
          { { "0", { "on 1 60", "off 1 60" } }, { "1", { "on 2 60", "off 2 60" } }, { "2", {} } } },
        { "a note struck again on another track first ends where it sounds",
          { to (0), on (1, 60), to (1), on (1, 60), to (2), off (1, 60) },
          { { "0", { "on 1 60", "off 1 60" } }, { "1", { "on 1 60", "off 1 60" } }, { "2", {} } } },
        { "struck twice on one track, it ends there; a note-off nobody is owed goes to the target",
          { to (0), on (1, 60), on (1, 60), to (1), off (1, 60), off (1, 60) },
          { { "0", { "on 1 60", "on 1 60", "off 1 60" } }, { "1", { "off 1 60" } } } },
        { "a note-on of velocity 0 ends a note like a note-off",
          { to (0), on (1, 60), to (1), { Step::play, 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) } },
          { { "0", { "on 1 60", "off 1 60" } }, { "1", {} } } },
        { "a pedal release reaches every track pressed since the last release, once",
          { to (0), pedal (1, 127), on (1, 60), off (1, 60), to (1), pedal (1, 64), to (2), pedal (1, 0), pedal (1, 10) },
          { { "0", { "cc 1 64 127", "on 1 60", "off 1 60", "cc 1 64 0" } },
            { "1", { "cc 1 64 64", "cc 1 64 0" } },
            { "2", { "cc 1 64 0", "cc 1 64 10" } } } },
        { "the pedal of one channel is not released by another's",
          { to (0), pedal (1, 127), to (1), pedal (2, 0), pedal (1, 0) },
          { { "0", { "cc 1 64 127", "cc 1 64 0" } }, { "1", { "cc 2 64 0", "cc 1 64 0" } } } },
        { "other messages go to the target only",
          { to (0), on (1, 60), to (1), { Step::play, 0, juce::MidiMessage::controllerEvent (1, 1, 50) },
            { Step::play, 0, juce::MidiMessage::pitchWheel (1, 9000) }, off (1, 60) },
          { { "0", { "on 1 60", "off 1 60" } }, { "1", { "cc 1 1 50", "bend 1" } } } },
        { "a panic ends every note and pedal: later releases go to the target",
          { to (0), on (1, 60), pedal (1, 127), { Step::panic }, to (1), off (1, 60), pedal (1, 0) },
          { { "0", { "on 1 60", "cc 1 64 127", "panic" } }, { "1", { "panic", "off 1 60", "cc 1 64 0" } } } },
        { "a voice replaced while it holds a note and a pedal is owed nothing",
          { to (0), on (1, 60), pedal (1, 127), { Step::replaceVoice, 0 }, to (1), off (1, 60), pedal (1, 0) },
          { { "0", { "on 1 60", "cc 1 64 127" } }, { "0 new", {} }, { "1", { "off 1 60", "cc 1 64 0" } } } },
        { "a voice removed, even for one callback, is owed nothing when it comes back",
          { to (0), on (1, 60), { Step::removeVoice, 0 }, { Step::restoreVoice, 0 }, to (1), off (1, 60) },
          { { "0", { "on 1 60" } }, { "1", { "off 1 60" } } } },
        { "a target without a voice takes no note and keeps none from ending where it was played",
          { to (0), on (1, 60), to (3), on (1, 62), off (1, 60), off (1, 62), to (16), off (1, 62) },
          { { "0", { "on 1 60", "off 1 60" } }, { "3 live", {} } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        graph = {};
        // Clearing the graph and running one callback drops the previous case's voices. Voices
        // that leave the graph are owed nothing, so no stray note-offs leak into this case.
        runBlock(); // an empty graph: the previous case's voices owe nothing
        std::map<std::string, std::shared_ptr<RecordingVoice>> voices;
        for (int t = 0; t < 3; ++t)
        {
            auto voice = voices[std::to_string (t)] = std::make_shared<RecordingVoice>();
            // Tracks 0 to 2 each get a recording voice, then a plain probe as effect, with
            // receivesMidi set.
            graph.routes[(size_t) t] = { { voice, std::make_shared<ProbeProcessor>() }, true, -1 };
        }
        auto live = voices["3 live"] = std::make_shared<RecordingVoice>();
        // Track 3 is a live-input route that takes no MIDI. "0 new" is kept spare for replaceVoice
        // and is placed nowhere until a step puts it on track 0.
        graph.routes[3] = { { live }, false, 0 };
        voices["0 new"] = std::make_shared<RecordingVoice>();
        publish();

        for (const auto& step : c.steps)
        {
            juce::MidiBuffer midi;
            auto& route = graph.routes[(size_t) step.track];
            switch (step.kind)
            {
                case Step::play: midi.addEvent (step.message, 0); break;
                case Step::target: master.midiTargetTrack.store (step.track); break;
                case Step::panic: master.panicRequested.store (true); break;
                case Step::replaceVoice: route.chain[0] = voices[std::to_string (step.track) + " new"]; break;
                // An emptied route has no chain and no MIDI. A restore one callback later still
                // counts as a new voice for note ownership.
                case Step::removeVoice: route = {}; break;
                case Step::restoreVoice: route = { { voices[std::to_string (step.track)] }, true, -1 }; break;
            }
            // Every step, including target, panic and chain edits, is followed by exactly one
            // callback.
            runBlock ({ 0.0f, 0.0f }, midi);
        }

        for (const auto& [name, expected] : c.heard)
            EXPECT_EQ (voices[name]->texts(), expected) << "voice " << name;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ (static_cast<ProbeProcessor&> (*graph.routes[(size_t) t].chain.back()).midiEvents, 0) << "effect of " << t;
    }
}

/** The engine on a fake device, its master prepared by the player, playing recording voices on tracks
    0 and 1: the test note travels the player's MIDI collector like a played note. */
class MasterOnFakeDeviceTest : public ::testing::Test
{
protected:
    // The fake device type is registered before initialise, so the engine opens a fake device. Its
    // lastCreated device lets the test run audio callbacks by hand. The graph goes through
    // publishConfig as a shared_ptr rather than by raw pointer.
    void SetUp() override
    {
        auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
        fakeType = type.get();
        engine.deviceManager.addAudioDeviceType (std::move (type));
        engine.initialise();
        ASSERT_NE (fakeType->lastCreated, nullptr);

        auto graph = std::make_shared<GraphConfig>();
        for (int t = 0; t < 2; ++t)
            graph->routes[(size_t) t] = { { voices[t] }, true, -1 };
        engine.publishConfig (graph);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    JuceAudioEngine engine;
    vesk::test::FakeAudioDeviceType* fakeType = nullptr; // owned by the engine's device manager
    // Built as members so SetUp can place them on tracks 0 and 1 and the test can read them
    // afterwards.
    std::shared_ptr<RecordingVoice> voices[2] { std::make_shared<RecordingVoice>(), std::make_shared<RecordingVoice>() };
};

// The test note starts on track 0 and the target then moves to 1. Calling the auto-off timer
// directly sends its note-off at once, and the next callback must deliver it to voice 0, not to
// the new target.
TEST_F (MasterOnFakeDeviceTest, TheTestNoteEndsOnTheTrackThatPlayedItAfterATrackChange)
{
    engine.setMidiTargetTrack (0);
    engine.playTestNote();
    fakeType->lastCreated->runBlock();
    engine.setMidiTargetTrack (1);
    fakeType->lastCreated->runBlock();
    engine.autoOff.timerCallback(); // two seconds later
    fakeType->lastCreated->runBlock();

    EXPECT_EQ (voices[0]->texts(), (std::vector<std::string> { "on 1 60", "off 1 60" }));
    EXPECT_TRUE (voices[1]->texts().empty());
}

// Callbacks longer than 256 samples are cut into 256-sample pieces plus a remainder. For example,
// 1000 gives 256, 256, 256, 232, and 5000 gives 19 × 256 + 136. The voice, its effect and the live
// track all see the same pieces.
TEST_F (MasterProcessorTest, LongCallbacksArePlayedInPiecesNoLongerThanThePreparedBlock)
{
    auto voice = std::make_shared<RecordingVoice>();
    voice->setPlayHead (&master.tempoPlayHead);
    auto effect = std::make_shared<RecordingVoice>();
    graph.routes[0] = { { voice, effect }, true, -1 };
    auto live = std::make_shared<RecordingVoice>();
    graph.routes[1] = { { live }, false, 0 };
    publish();

    // This is never reset, because the master's play head keeps counting across callbacks. Each
    // callback's pieces start where the last one ended.
    juce::int64 position = 0;
    for (const auto samples : { kBlock, 100, kBlock + 1, 1000, 5000 })
    {
        SCOPED_TRACE (samples);
        std::vector<int> pieces ((size_t) (samples / kBlock), kBlock);
        if (samples % kBlock != 0)
            pieces.push_back (samples % kBlock);
        for (auto* processor : { voice.get(), effect.get(), live.get() })
        {
            processor->blockLengths.clear();
            processor->blockStarts.clear();
        }

        juce::AudioBuffer<float> buffer (2, samples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, samples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, samples);
        juce::MidiBuffer midi;
        master.processBlock (buffer, midi);

        EXPECT_EQ (voice->blockLengths, pieces);
        EXPECT_EQ (effect->blockLengths, pieces);
        EXPECT_EQ (live->blockLengths, pieces);
        std::vector<juce::int64> starts;
        for (auto piece : pieces)
        {
            starts.push_back (position);
            position += piece;
        }
        EXPECT_EQ (voice->blockStarts, starts) << "the play head advances piece by piece";
        EXPECT_EQ (master.tempoPlayHead.positionSamples.load(), position);
        // callbackBlockSize holds the whole callback's length, not a piece length.
        EXPECT_EQ (master.callbackBlockSize.load(), samples);
        for (const auto sample : { 0, samples / 2, samples - 1 })
        {
            EXPECT_EQ (buffer.getSample (0, sample), 0.5f) << "each piece plays its own input, sample " << sample;
            EXPECT_EQ (buffer.getSample (1, sample), 0.25f) << "sample " << sample;
        }
    }
}

// A 1000-sample callback plays as pieces 256, 256, 256, 232. Event positions map into them: 700
// lands in the third piece at 700 − 512 = 188, and 999 in the fourth at 999 − 768 = 231.
TEST_F (MasterProcessorTest, MidiOfALongCallbackReachesThePieceThatHoldsItAtItsPlaceThere)
{
    auto voice = std::make_shared<RecordingVoice>();
    graph.routes[0] = { { voice }, true, -1 };
    auto other = std::make_shared<RecordingVoice>();
    graph.routes[1] = { { other }, true, -1 };
    publish();

    // Track 1 plays note 50 first, then the target moves to track 0: its note-off, late in the long
    // callback, still reaches track 1 at the right place.
    master.midiTargetTrack.store (1);
    juce::MidiBuffer first;
    first.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 0);
    runBlock ({ 0.0f, 0.0f }, first);
    master.midiTargetTrack.store (0);

    juce::MidiBuffer midi;
    for (const auto position : { 0, 255, 256, 700, 999 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + position % 12, (juce::uint8) 100), position);
    // The note-off for note 50 is owed to track 1, so it must reach track 1 at 600 − 512 = 88 in
    // the third piece, even though the target is now track 0.
    midi.addEvent (juce::MidiMessage::noteOff (1, 50), 600);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    master.processBlock (buffer, midi);

    struct Expected
    {
        int block, position;
    };
    // Block 0 was the first callback; the long one plays as blocks 1 to 4.
    const Expected expected[] = { { 1, 0 }, { 1, 255 }, { 2, 0 }, { 3, 188 }, { 4, 231 } };
    ASSERT_EQ (voice->events.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (voice->events[i].block, expected[i].block) << "event " << i;
        EXPECT_EQ (voice->events[i].position, expected[i].position) << "event " << i;
    }
    ASSERT_EQ (other->events.size(), 2u);
    EXPECT_EQ (other->events[1].text, "off 1 50");
    EXPECT_EQ (other->events[1].block, 1 + 2);
    EXPECT_EQ (other->events[1].position, 600 - 2 * kBlock);
}

// A 768-sample callback plays as three pieces. The panic goes out only in the first, and the
// note-on played alongside it is expected to be dropped.
TEST_F (MasterProcessorTest, APanicInALongCallbackReachesEachVoiceOnceInItsFirstPiece)
{
    auto voice = std::make_shared<RecordingVoice>();
    graph.routes[0] = { { voice }, true, -1 };
    publish();

    master.panicRequested.store (true);
    juce::AudioBuffer<float> buffer (2, 3 * kBlock);
    buffer.clear();
    auto midi = noteOn();
    master.processBlock (buffer, midi);

    ASSERT_EQ (voice->events.size(), 1u);
    EXPECT_EQ (voice->events[0].text, "panic");
    EXPECT_EQ (voice->events[0].block, 0);
    EXPECT_EQ (voice->blockLengths.size(), 3u);
}

/** A processor whose sound depends on everything before it: while a note is held it plays the play
    head's sample index, and it keeps a running average of its input, as a filter would. */
class ContinuousProcessor : public hosttest::StubProcessor
{
public:
    ContinuousProcessor() : hosttest::StubProcessor ("Continuous") {}

    // Walks the MIDI alongside the samples, so an event at position p changes `held` from sample
    // p. Left is tone + average and right is tone − average, so (L + R) / 2 recovers the tone.
    // `held` and `average` carry over between blocks, so the output depends on every earlier
    // sample.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto n = buffer.getNumSamples();
        // Needs a play head that already reads the block's end, like RecordingVoice. The test sets
        // the head on every processor before playing.
        const auto blockStart = *getPlayHead()->getPosition()->getTimeInSamples() - n;
        auto event = midi.cbegin();
        for (int i = 0; i < n; ++i)
        {
            for (; event != midi.cend() && (*event).samplePosition <= i; ++event)
                held = (*event).getMessage().isNoteOn();
            // One-pole smoothing: each sample takes half the old average and half the new input.
            average = 0.5f * average + 0.5f * buffer.getSample (0, i);
            const auto tone = held ? (float) (blockStart + i) : 0.0f;
            buffer.setSample (0, i, tone + average);
            buffer.setSample (1, i, tone - average);
        }
    }
    using hosttest::StubProcessor::processBlock;
    bool acceptsMidi() const override { return true; }

private:
    bool held = false;
    float average = 0.0f;
};

TEST_F (MasterProcessorTest, ALongCallbackSoundsTheSameAsItsAudioInShortCallbacks)
{
    constexpr int kTotal = 3000;
    const int noteAt[] = { 10, 700, 1500, 2999 }; // on, off, on, off

    /** The whole passage through a fresh master in callbacks of `callback` samples: a voice on track 0
        and a live input on track 1. Returns left and right, sample by sample. */
    const auto play = [&] (int callback)
    {
        MasterProcessor m;
        m.prepareToPlay (48000.0, kBlock);
        GraphConfig g;
        g.routes[0] = { { std::make_shared<ContinuousProcessor>() }, true, -1 };
        g.routes[1] = { { std::make_shared<ContinuousProcessor>() }, false, 0 };
        for (auto& route : g.routes)
            for (auto& processor : route.chain)
                processor->setPlayHead (&m.tempoPlayHead);
        m.currentConfig.store (&g);

        std::vector<float> out;
        for (int start = 0; start < kTotal; start += callback)
        {
            // The last callback can be short. For example, 2048-sample callbacks cover 3000
            // samples as 2048 + 952.
            const auto n = std::min (callback, kTotal - start);
            juce::AudioBuffer<float> buffer (2, n);
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, std::sin (0.01f * (float) (start + i)));
                buffer.setSample (1, i, 0.0f);
            }
            juce::MidiBuffer midi;
            // Note events are placed relative to the callback start. The note-off at 2999 always
            // falls in the last callback.
            for (size_t k = 0; k < std::size (noteAt); ++k)
                if (noteAt[k] >= start && noteAt[k] < start + n)
                    midi.addEvent (k % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)
                                              : juce::MidiMessage::noteOff (1, 60),
                                   noteAt[k] - start);
            m.processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                out.push_back (buffer.getSample (1, i));
            }
        }
        return out;
    };

    // 100-sample callbacks are shorter than the prepared block and are never split, so they serve
    // as the reference.
    const auto reference = play (100);
    ASSERT_EQ (reference.size(), (size_t) (2 * kTotal));
    // The live track's ±average cancels in (L + R) / 2, leaving track 0's tone. For example,
    // sample 10, where the note starts, reads 10.
    const auto tone = [&] (int sample) { return (reference[(size_t) (2 * sample)] + reference[(size_t) (2 * sample + 1)]) / 2; };
    EXPECT_NEAR (tone (9), 0.0f, 1e-3);
    EXPECT_NEAR (tone (10), 10.0f, 1e-3);
    EXPECT_NEAR (tone (699), 699.0f, 1e-3);
    EXPECT_NEAR (tone (700), 0.0f, 1e-3);
    EXPECT_NEAR (tone (2998), 2998.0f, 1e-3);
    // Track 0 takes no input and its average stays at zero, so the left and right differ only
    // because the live track is playing.
    EXPECT_NE (reference[2 * 1000], reference[2 * 1000 + 1]) << "the live input is heard";

    for (const auto callback : { kBlock, 1000, 2048, kTotal })
        EXPECT_EQ (play (callback), reference) << callback << "-sample callbacks";
}

// With a 4096-sample prepared block, a six-channel chain is expected to play shorter and more
// numerous pieces. The stereo mix must still be 0.25 / 0.5 across the 4096 boundary.
TEST_F (MasterProcessorTest, AChainWiderThanStereoPlaysShorterPiecesRatherThanGrowItsBuffer)
{
    master.prepareToPlay (48000.0, 4096);
    auto wide = addProbe (0, 0.25f, 1.0f, 6);
    publish();

    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    master.processBlock (buffer, midi);

    EXPECT_LT (wide->samplesSeen, 4096);
    EXPECT_EQ (wide->channelsSeen, 6);
    EXPECT_GT (wide->blocks, 2);
    for (const auto sample : { 0, 4095, 4096, 8191 })
    {
        EXPECT_EQ (buffer.getSample (0, sample), 0.25f) << sample;
        EXPECT_EQ (buffer.getSample (1, sample), 0.5f) << sample;
    }
}
} // namespace
