// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test. The test note travels the whole road: player's collector, master, Test Synth. The
// server's own tools change what JUCE's JACK device is not told about: its port connections (it then
// restarts by itself) and the buffer size (it then just runs longer or shorter callbacks).
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

namespace
{
using hosttest::eventually;
using hosttest::eventuallyWithMessages;
using hosttest::JackServer;
using hosttest::runJackTool;
using vesk::test::synthState;

/** Test Synth and Test Fx on track 1, an in-process probe on track 2, played on the server's output. */
class AudioEngineOnJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";

        engine.initialise();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");

        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::fx (0), hosttest::testPlugin ("Test Fx.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        rack.track (0).fx.emplace_back().target_type = vesk::core::TargetType::VstFx;
        host.plugins[{ 1, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = probe;
        rack.track (1).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        synth = host.instanceFor (0, hosttest::kVoice);
        effect = host.instanceFor (0, hosttest::fx (0));

        std::vector<std::string> outputs;
        ASSERT_TRUE (eventually ([&] { outputs = engine.outputDeviceNames(); return ! outputs.empty(); })) << "no output ports";
        output = outputs.front();
        engine.setOutputDevice (output, host, rack); // reopens the device and rebuilds the graph
        EXPECT_EQ (engine.currentOutputDeviceName(), output);
        ASSERT_NE (device(), nullptr);
        EXPECT_TRUE (device()->isPlaying());
        engine.setMidiTargetTrack (0);
        ASSERT_EQ (engine.current->routes[0].chain.front(), synth);
    }

    void TearDown() override { EXPECT_EQ (probe->overlaps.load(), 0) << "prepared or released during a block"; }

    juce::AudioIODevice* device() { return engine.deviceManager.getCurrentAudioDevice(); }

    bool callbacksRun()
    {
        const auto start = engine.master->callbackCount.load();
        return eventually ([&] { return engine.master->callbackCount.load() > start + 4; });
    }

    /** Plays the test note and waits until Test Synth has counted it. */
    bool testNoteIsHeard()
    {
        const auto before = synthState (*synth, "noteOns");
        engine.playTestNote();
        return eventually ([&] { return synthState (*synth, "noteOns") == before + 1.0; });
    }

    JackServer server; // first: the engine's JACK client goes before the server does
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
    std::shared_ptr<vesk::test::OverlapProbe> probe = std::make_shared<vesk::test::OverlapProbe>();
    std::shared_ptr<juce::AudioPluginInstance> synth, effect;
    std::string output; // the server's playback client, chosen in Setup
};

TEST_F (AudioEngineOnJack, TestNoteReachesTestSynthThroughARealDevice)
{
    EXPECT_TRUE (callbacksRun());
    EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);
    EXPECT_EQ (engine.master->blockSize.load(), 512);

    EXPECT_TRUE (testNoteIsHeard());
    EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 512.0);

    // Every note-off of the panic reaches the plug-in through JUCE's VST3 host, in one block.
    const auto noteOffs = synthState (*synth, "noteOffs");
    engine.allNotesOff();
    EXPECT_TRUE (eventually ([&] { return synthState (*synth, "noteOffs") == noteOffs + 2048.0; })) << "panic";
}

TEST_F (AudioEngineOnJack, PluginsPlayOnWhenAnOutputPortIsDisconnectedAndConnectedAgain)
{
    ASSERT_TRUE (callbacksRun());
    ASSERT_TRUE (testNoteIsHeard());

    // The engine's first output port and the playback port it was connected to: jack_lsp -c lists each
    // port with its connections indented below it.
    const auto connections = runJackTool ({ "jack_lsp", "-c" });
    ASSERT_TRUE (connections.has_value());
    const auto lines = juce::StringArray::fromLines (*connections);
    const auto isOurFirstOutput = [] (const juce::String& line) {
        return ! line.startsWithChar (' ') && ! line.startsWith ("system:") && line.endsWith (":out_1");
    };
    int ours = 0;
    while (ours < lines.size() && ! isOurFirstOutput (lines[ours]))
        ++ours;
    ASSERT_LT (ours + 1, lines.size()) << *connections;
    const auto port = lines[ours];
    const auto playback = lines[ours + 1].trim();
    ASSERT_TRUE (playback.startsWith ("system:playback")) << *connections;

    struct Step
    {
        const char* tool;
        int outputs; // the device's active outputs afterwards
    };
    for (const auto& step : { Step { "jack_disconnect", 1 }, Step { "jack_connect", 2 } })
    {
        const auto prepares = probe->prepareCalls;
        ASSERT_TRUE (runJackTool ({ step.tool, port, playback }).has_value()) << step.tool;

        // JUCE's device restarts on the message thread; the engine then prepares every instance again.
        ASSERT_TRUE (eventuallyWithMessages ([&] { return device()->getActiveOutputChannels().countNumberOfSetBits() == step.outputs; }))
            << step.tool;
        EXPECT_TRUE (eventuallyWithMessages ([&] { return probe->prepareCalls == prepares + 1; })) << step.tool;
        hosttest::settle (300);
        EXPECT_EQ (probe->prepareCalls, prepares + 1) << step.tool << ": once per restart";
        EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);

        EXPECT_TRUE (callbacksRun()) << step.tool;
        EXPECT_TRUE (testNoteIsHeard()) << step.tool << ": the rack plays on with no user action";
    }
}

TEST_F (AudioEngineOnJack, ABufferSizeChangeGetsEveryInstancePreparedAgainAtTheNewSize)
{
    ASSERT_TRUE (callbacksRun());

    for (const auto size : { 2048, 256, 512 })
    {
        ASSERT_TRUE (runJackTool ({ "jack_bufsize", juce::String (size) }).has_value()) << size;

        EXPECT_TRUE (eventuallyWithMessages ([&] { return engine.master->blockSize.load() == size && probe->preparedBlock == size; }))
            << size;
        EXPECT_EQ (synthState (*synth, "blockSize"), (double) size);
        EXPECT_EQ (effect->getBlockSize(), size);
        EXPECT_TRUE (eventually ([&] { return engine.master->callbackBlockSize.load() == size; })) << size;
        EXPECT_TRUE (testNoteIsHeard()) << size;
    }
}

TEST_F (AudioEngineOnJack, AServerThatWentAwayIsSaidAndChoosingTheOutputAgainPlays)
{
    ASSERT_EQ (engine.outputProblem(), "");

    server.stop();
    EXPECT_TRUE (eventually ([&] { return ! engine.outputProblem().empty(); })) << "the shutdown reached the device";
    EXPECT_EQ (engine.outputProblem(), "Audio device stopped: the JACK server closed the connection");
    EXPECT_TRUE (engine.outputDeviceNames().empty());

    // Choosing the output while the server is still away does not bring it back, and says why.
    engine.setOutputDevice (output, host, rack);
    EXPECT_EQ (engine.outputProblem(), "No audio output");
    EXPECT_TRUE (log.lines.contains ("Vesk Rack: audio device change failed: No such device: " + juce::String (output)));

    server.start();
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up again";
    const auto outputsAgain = engine.outputDeviceNames();
    ASSERT_FALSE (outputsAgain.empty());
    engine.setOutputDevice (outputsAgain.front(), host, rack);
    EXPECT_EQ (engine.outputProblem(), "") << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (testNoteIsHeard()) << "the test note sounds on the server started again";
}
} // namespace
