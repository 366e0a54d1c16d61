// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test. The test note travels the whole road: player's collector, master, Test Synth.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

namespace
{
using hosttest::eventually;
using hosttest::JackServer;

TEST (AudioEngineOnJack, TestNoteReachesTestSynthThroughARealDevice)
{
    JackServer server;
    ASSERT_GT (server.pid, 0);
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    JucePluginHost host;
    vesk::core::Rack rack;
    {
        JuceAudioEngine engine;
        engine.initialise();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");

        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;

        const auto outputs = engine.outputDeviceNames();
        ASSERT_FALSE (outputs.empty());
        engine.setOutputDevice (outputs.front(), host, rack); // reopens the device and rebuilds the graph
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isPlaying());
        EXPECT_EQ (engine.currentOutputDeviceName(), outputs.front());

        const auto synth = host.instanceFor (0, hosttest::kVoice);
        ASSERT_EQ (engine.current->routes[0].chain.front(), synth);

        const auto start = engine.master->callbackCount.load();
        EXPECT_TRUE (eventually ([&] { return engine.master->callbackCount.load() > start + 4; })) << "callbacks run";
        EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);
        EXPECT_EQ (engine.master->blockSize.load(), 512);

        engine.setMidiTargetTrack (0);
        engine.playTestNote();
        EXPECT_TRUE (eventually ([&] { return vesk::test::synthState (*synth, "noteOns") >= 1.0; }));
        EXPECT_EQ (vesk::test::synthState (*synth, "sampleRate"), 44100.0);
        EXPECT_EQ (vesk::test::synthState (*synth, "blockSize"), 512.0);

        // Every note-off of the panic reaches the plug-in through JUCE's VST3 host, in one block.
        const auto noteOffs = vesk::test::synthState (*synth, "noteOffs");
        engine.allNotesOff();
        EXPECT_TRUE (eventually ([&] { return vesk::test::synthState (*synth, "noteOffs") == noteOffs + 2048.0; })) << "panic";
    }
    host.unloadAll();
}

TEST (AudioEngineOnJack, AServerThatWentAwayIsSaidAndChoosingTheOutputAgainPlays)
{
    JackServer server;
    ASSERT_GT (server.pid, 0);
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    {
        JuceAudioEngine engine;
        engine.initialise();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        const auto outputs = engine.outputDeviceNames();
        ASSERT_FALSE (outputs.empty());
        engine.setOutputDevice (outputs.front(), host, rack);
        engine.setMidiTargetTrack (0);
        ASSERT_EQ (engine.outputProblem(), "");

        server.stop();
        EXPECT_TRUE (eventually ([&] { return ! engine.outputProblem().empty(); })) << "the shutdown reached the device";
        EXPECT_EQ (engine.outputProblem(), "Audio device stopped: the JACK server closed the connection");
        EXPECT_TRUE (engine.outputDeviceNames().empty());

        // Choosing the output while the server is still away does not bring it back, and says why.
        engine.setOutputDevice (outputs.front(), host, rack);
        EXPECT_EQ (engine.outputProblem(), "No audio output");
        EXPECT_TRUE (log.lines.contains ("Vesk Rack: audio device change failed: No such device: " + juce::String (outputs.front())));

        server.start();
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up again";
        const auto outputsAgain = engine.outputDeviceNames();
        ASSERT_FALSE (outputsAgain.empty());
        engine.setOutputDevice (outputsAgain.front(), host, rack);
        EXPECT_EQ (engine.outputProblem(), "") << log.lines.joinIntoString ("\n");

        const auto synth = host.instanceFor (0, hosttest::kVoice);
        const auto before = vesk::test::synthState (*synth, "noteOns");
        engine.playTestNote();
        EXPECT_TRUE (eventually ([&] { return vesk::test::synthState (*synth, "noteOns") >= before + 1.0; }))
            << "the test note sounds on the server started again";
    }
    host.unloadAll();
}
} // namespace
