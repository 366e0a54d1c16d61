// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test, beside an ALSA whose default device is the null plug-in, as on a machine with a sound card.
// The test note travels the whole road: player's collector, master, Test Synth. The server's own tools
// change what a patchbay or a control panel would: port connections and the buffer size.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>

namespace
{
using hosttest::connectionsOf;
using hosttest::eventually;
using hosttest::eventuallyWithMessages;
using hosttest::JackServer;
using hosttest::MessageThreadWatch;
using hosttest::portsOfClient;
using hosttest::runJackTool;
using vesk::test::SoundingProbe;
using vesk::test::synthState;

/** Test Synth and Test Fx on track 1, an in-process probe on track 2 and a sounding one on track 3, played
    on the device the engine opens by itself. */
class AudioEngineOnJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";

        engine.initialise();

        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::fx (0), hosttest::testPlugin ("Test Fx.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        rack.track (0).fx.emplace_back().target_type = vesk::core::TargetType::VstFx;
        host.plugins[{ 1, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = probe;
        rack.track (1).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        host.plugins[{ 2, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = sounding;
        rack.track (2).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        synth = host.instanceFor (0, hosttest::kVoice);
        effect = host.instanceFor (0, hosttest::fx (0));

        engine.rebuildGraph (host, rack);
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

    hosttest::NullAlsaDevice alsa;
    JackServer server; // before the engine: the engine's JACK client goes before the server does
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
    std::shared_ptr<vesk::test::OverlapProbe> probe = std::make_shared<vesk::test::OverlapProbe>();
    std::shared_ptr<SoundingProbe> sounding = std::make_shared<SoundingProbe>();
    std::shared_ptr<juce::AudioPluginInstance> synth, effect;
};

TEST_F (AudioEngineOnJack, JackIsOpenedAtStartAsVeskRackAndTheTestNoteReachesTestSynth)
{
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine.currentOutputDeviceName(), "JACK: system");
    EXPECT_EQ (portsOfClient ("Vesk Rack"), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
    EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), juce::StringArray ({ "system:playback_1" }));
    EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), juce::StringArray ({ "system:playback_2" }));

    EXPECT_TRUE (callbacksRun());
    EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);
    EXPECT_EQ (engine.master->blockSize.load(), 512);
    EXPECT_GE (device()->getOutputLatencyInSamples(), 512) << "at least the dummy backend's period";

    EXPECT_TRUE (testNoteIsHeard());
    EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 512.0);

    // Every note-off of the panic reaches the plug-in through JUCE's VST3 host, in one block.
    const auto noteOffs = synthState (*synth, "noteOffs");
    engine.allNotesOff();
    EXPECT_TRUE (eventually ([&] { return synthState (*synth, "noteOffs") == noteOffs + 2048.0; })) << "panic";
}

TEST_F (AudioEngineOnJack, SetupListsTheDevicesOfBothTypesAndChoosingAlsaThenJackPlaysOnEach)
{
    const auto outputs = engine.outputDeviceNames();
    ASSERT_FALSE (outputs.empty());
    EXPECT_EQ (outputs.front(), "JACK: system");
    const auto alsaOutput = std::find_if (outputs.begin(), outputs.end(),
                                          [] (const std::string& name) { return name.rfind ("ALSA: ", 0) == 0; });
    ASSERT_NE (alsaOutput, outputs.end()) << "the null ALSA device is offered too";
    const auto inputs = engine.inputDeviceNames();
    EXPECT_NE (std::find (inputs.begin(), inputs.end(), "JACK: system"), inputs.end());

    struct Choice
    {
        std::string output;
        const char* type;
    };
    for (const auto& choice : { Choice { *alsaOutput, "ALSA" }, Choice { "JACK: system", "JACK" } })
    {
        engine.setOutputDevice (choice.output, host, rack);
        EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), choice.type);
        EXPECT_EQ (engine.currentOutputDeviceName(), choice.output);
        EXPECT_EQ (engine.outputProblem(), "") << choice.output;
        EXPECT_TRUE (callbacksRun()) << choice.output;
        EXPECT_TRUE (testNoteIsHeard()) << choice.output;
        EXPECT_EQ (portsOfClient ("Vesk Rack").isEmpty(), choice.type != std::string ("JACK")) << choice.output;
    }

    // An input named as sets saved before name it (the bare device name) is found in the current type.
    EXPECT_TRUE (engine.hasInputDevice ("system"));
    engine.setInputDevice ("system", host, rack);
    EXPECT_EQ (engine.currentInputDeviceName(), "JACK: system");
    EXPECT_EQ (engine.inputChannelChoices().size(), 1u) << "the dummy backend's two capture ports";
    EXPECT_EQ (connectionsOf ("Vesk Rack:in_1"), juce::StringArray ({ "system:capture_1" }));
    EXPECT_FALSE (engine.hasInputDevice ("JACK: nobody"));
}

TEST_F (AudioEngineOnJack, PluginsPlayOnWhenAnOutputPortIsDisconnectedAndConnectedAgain)
{
    ASSERT_TRUE (callbacksRun());
    ASSERT_TRUE (testNoteIsHeard());

    for (const auto* tool : { "jack_disconnect", "jack_connect" })
    {
        const auto prepares = probe->prepareCalls;
        ASSERT_TRUE (runJackTool ({ tool, "Vesk Rack:out_1", "system:playback_1" }).has_value()) << tool;
        hosttest::settle (300);
        EXPECT_EQ (probe->prepareCalls, prepares) << tool << ": a connection change does not restart the device";
        EXPECT_TRUE (callbacksRun()) << tool;
        EXPECT_TRUE (testNoteIsHeard()) << tool;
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
        EXPECT_EQ (device()->getCurrentBufferSizeSamples(), size);
        EXPECT_EQ (synthState (*synth, "blockSize"), (double) size);
        EXPECT_EQ (effect->getBlockSize(), size);
        EXPECT_TRUE (eventually ([&] { return engine.master->callbackBlockSize.load() == size; })) << size;
        EXPECT_TRUE (testNoteIsHeard()) << size;
    }
}

// A control panel's Stop or a service stop (SIGTERM), a Ctrl+C in the server's terminal (SIGINT), a crash
// (SIGKILL): each time the program lives on, says so, and plays again once the server is back, with the
// connections a patchbay made, and nothing asked of the user.
TEST_F (AudioEngineOnJack, TheRackOutlivesItsServerAndPlaysAgainWhenItComesBack)
{
    ASSERT_TRUE (callbacksRun());
    ASSERT_TRUE (runJackTool ({ "jack_connect", "Vesk Rack:out_1", "system:playback_3" }).has_value());
    const juce::StringArray patched { "system:playback_1", "system:playback_3" };
    ASSERT_EQ (connectionsOf ("Vesk Rack:out_1"), patched);

    MessageThreadWatch watch;
    std::vector<double> returnToSoundMs;
    struct Stop
    {
        int signal;
        const char* name;
    };
    for (const auto& stop : { Stop { SIGTERM, "SIGTERM" }, Stop { SIGINT, "SIGINT" }, Stop { SIGKILL, "SIGKILL" },
                              Stop { SIGTERM, "SIGTERM" }, Stop { SIGINT, "SIGINT" }, Stop { SIGKILL, "SIGKILL" } })
    {
        SCOPED_TRACE (stop.name);
        // The patchbay's connection must be known before the server goes: nothing is asked of a gone one.
        ASSERT_TRUE (eventuallyWithMessages ([&] {
            auto* jack = dynamic_cast<vesk::host::JackAudioDevice*> (device());
            return jack != nullptr && jack->connections().size() == 3;
        }));

        server.stop (stop.signal);
        watch.reset();
        EXPECT_TRUE (eventuallyWithMessages ([&] { return engine.outputProblem().rfind ("Audio device stopped: ", 0) == 0; }))
            << engine.outputProblem();
        EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; })) << "the gone server's client is closed";

        const auto serverStarted = SoundingProbe::Clock::now();
        server.start();
        EXPECT_TRUE (dispatchUntil ([&] { return engine.outputProblem().empty(); }, 15000)) << engine.outputProblem();
        EXPECT_LT (watch.longestGapMs, 100.0) << "the message thread answered throughout";
        ASSERT_NE (device(), nullptr);

        EXPECT_TRUE (eventually ([&] { return sounding->latestBlock.load() > serverStarted.time_since_epoch().count(); }));
        returnToSoundMs.push_back (sounding->millisecondsToLatestBlockFrom (serverStarted));

        EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (engine.currentOutputDeviceName(), "JACK: system");
        EXPECT_EQ (portsOfClient ("Vesk Rack"), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), patched);
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), juce::StringArray ({ "system:playback_2" }));
        EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);
        EXPECT_TRUE (testNoteIsHeard());
    }

    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Vesk Rack: the JACK server went away (JACK server has been closed)"))
        << log.lines.joinIntoString ("\n");
    for (size_t i = 0; i < returnToSoundMs.size(); ++i)
        std::cout << "server started to first block heard: " << returnToSoundMs[i] << " ms\n";
}

TEST_F (AudioEngineOnJack, ChoosingTheOutputWhileTheServerIsAwayFailsAndTheServerStillComesBack)
{
    server.stop();
    EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));
    const auto gone = engine.outputProblem();
    EXPECT_EQ (gone.rfind ("Audio device stopped: ", 0), 0u) << gone;
    const auto outputs = engine.outputDeviceNames();
    EXPECT_EQ (std::find (outputs.begin(), outputs.end(), "JACK: system"), outputs.end());

    engine.setOutputDevice ("JACK: system", host, rack);
    EXPECT_EQ (engine.outputProblem(), gone) << "still waiting for the server";
    EXPECT_TRUE (log.lines.contains ("Vesk Rack: audio device change failed: No such device: JACK: system"))
        << log.lines.joinIntoString ("\n");

    server.start();
    EXPECT_TRUE (dispatchUntil ([&] { return engine.outputProblem().empty(); }, 15000)) << engine.outputProblem();
    EXPECT_TRUE (testNoteIsHeard()) << "the test note sounds on the server started again";
}

TEST_F (AudioEngineOnJack, AnotherDeviceChosenWhileTheServerIsAwayStaysWhenItComesBack)
{
    server.stop();
    ASSERT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));

    const auto outputs = engine.outputDeviceNames();
    ASSERT_FALSE (outputs.empty());
    ASSERT_EQ (outputs.front().rfind ("ALSA: ", 0), 0u);
    engine.setOutputDevice (outputs.front(), host, rack);
    EXPECT_EQ (engine.outputProblem(), "");
    EXPECT_TRUE (testNoteIsHeard());

    server.start();
    ASSERT_TRUE (server.waitUntilReady());
    hosttest::settle (1500);
    EXPECT_EQ (engine.currentOutputDeviceName(), outputs.front()) << "the user's choice stands";
    EXPECT_TRUE (portsOfClient ("Vesk Rack").isEmpty());
}
} // namespace
