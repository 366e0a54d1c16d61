// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test, beside an ALSA whose default device is the null plug-in, as on a machine with a sound card.
// The test note travels the whole road: player's collector, master, Test Synth. The server's own tools
// change what a patchbay or a control panel would: port connections and the buffer size.
#include "tests/host/ServerFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using hosttest::connectionsOf;
using hosttest::eventually;
using hosttest::eventuallyWithMessages;
using hosttest::portsOfClient;
using hosttest::runJackTool;
using vesk::test::synthState;

using AudioEngineOnJack = hosttest::OnJackd<hosttest::EngineOnServer>;

TEST_F (AudioEngineOnJack, JackIsOpenedAtStartAsVeskRackAndTheTestNoteReachesTestSynth)
{
    EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine->currentOutputDeviceName(), "JACK: system");
    EXPECT_EQ (portsOfClient ("Vesk Rack"), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
    EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), juce::StringArray ({ "system:playback_1" }));
    EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), juce::StringArray ({ "system:playback_2" }));

    EXPECT_TRUE (callbacksRun());
    EXPECT_EQ (engine->master->sampleRate.load(), 44100.0);
    EXPECT_EQ (engine->master->blockSize.load(), 512);
    EXPECT_GE (device()->getOutputLatencyInSamples(), 512) << "at least the dummy backend's period";

    EXPECT_TRUE (testNoteIsHeard());
    EXPECT_EQ (synthState (*synth, "sampleRate"), 44100.0);
    EXPECT_EQ (synthState (*synth, "blockSize"), 512.0);

    // Every note-off of the panic reaches the plug-in through JUCE's VST3 host, in one block.
    const auto noteOffs = synthState (*synth, "noteOffs");
    engine->allNotesOff();
    EXPECT_TRUE (eventually ([&] { return synthState (*synth, "noteOffs") == noteOffs + 2048.0; })) << "panic";
}

TEST_F (AudioEngineOnJack, SetupListsTheDevicesOfBothTypesAndChoosingAlsaThenJackPlaysOnEach)
{
    const auto outputs = engine->outputDeviceNames();
    ASSERT_FALSE (outputs.empty());
    EXPECT_EQ (outputs.front(), "JACK: system");
    const auto alsaOutput = std::find_if (outputs.begin(), outputs.end(),
                                          [] (const std::string& name) { return name.rfind ("ALSA: ", 0) == 0; });
    ASSERT_NE (alsaOutput, outputs.end()) << "the null ALSA device is offered too";
    const auto inputs = engine->inputDeviceNames();
    EXPECT_NE (std::find (inputs.begin(), inputs.end(), "JACK: system"), inputs.end());

    struct Choice
    {
        std::string output;
        const char* type;
    };
    for (const auto& choice : { Choice { *alsaOutput, "ALSA" }, Choice { "JACK: system", "JACK" } })
    {
        engine->setOutputDevice (choice.output, host, rack);
        EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), choice.type);
        EXPECT_EQ (engine->currentOutputDeviceName(), choice.output);
        EXPECT_EQ (engine->outputProblem(), "") << choice.output;
        EXPECT_TRUE (callbacksRun()) << choice.output;
        EXPECT_TRUE (testNoteIsHeard()) << choice.output;
        EXPECT_EQ (portsOfClient ("Vesk Rack").isEmpty(), choice.type != std::string ("JACK")) << choice.output;
    }

    // An input named as sets saved before name it (the bare device name) is found in the current type.
    EXPECT_TRUE (engine->hasInputDevice ("system"));
    engine->setInputDevice ("system", host, rack);
    EXPECT_EQ (engine->currentInputDeviceName(), "JACK: system");
    EXPECT_EQ (engine->inputChannelChoices().size(), 1u) << "the dummy backend's two capture ports";
    EXPECT_EQ (connectionsOf ("Vesk Rack:in_1"), juce::StringArray ({ "system:capture_1" }));
    EXPECT_FALSE (engine->hasInputDevice ("JACK: nobody"));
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

        EXPECT_TRUE (eventuallyWithMessages ([&] { return engine->master->blockSize.load() == size && probe->preparedBlock == size; }))
            << size;
        EXPECT_EQ (device()->getCurrentBufferSizeSamples(), size);
        EXPECT_EQ (synthState (*synth, "blockSize"), (double) size);
        EXPECT_EQ (effect->getBlockSize(), size);
        EXPECT_TRUE (eventually ([&] { return engine->master->callbackBlockSize.load() == size; })) << size;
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

    expectToOutliveEachStop ({ { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" }, { SIGKILL, "SIGKILL" },
                               { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" }, { SIGKILL, "SIGKILL" } },
                             rounds (patched));
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Vesk Rack: the JACK server went away (JACK server has been closed)"));
}

TEST_F (AudioEngineOnJack, ChoosingTheOutputWhileTheServerIsAwayFailsAndTheServerStillComesBack)
{
    server.stop();
    EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));
    const auto gone = engine->outputProblem();
    EXPECT_EQ (gone.rfind ("Audio device stopped: ", 0), 0u) << gone;
    const auto outputs = engine->outputDeviceNames();
    EXPECT_EQ (std::find (outputs.begin(), outputs.end(), "JACK: system"), outputs.end());

    engine->setOutputDevice ("JACK: system", host, rack);
    EXPECT_EQ (engine->outputProblem(), gone) << "still waiting for the server";
    EXPECT_TRUE (log.lines.contains ("Vesk Rack: audio device change failed: No such device: JACK: system"))
        << log.lines.joinIntoString ("\n");

    server.start();
    EXPECT_TRUE (dispatchUntil ([&] { return engine->outputProblem().empty(); }, 15000)) << engine->outputProblem();
    EXPECT_TRUE (testNoteIsHeard()) << "the test note sounds on the server started again";
}

TEST_F (AudioEngineOnJack, AnotherDeviceChosenWhileTheServerIsAwayStaysWhenItComesBack)
{
    server.stop();
    ASSERT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));

    const auto outputs = engine->outputDeviceNames();
    ASSERT_FALSE (outputs.empty());
    ASSERT_EQ (outputs.front().rfind ("ALSA: ", 0), 0u);
    engine->setOutputDevice (outputs.front(), host, rack);
    EXPECT_EQ (engine->outputProblem(), "");
    EXPECT_TRUE (testNoteIsHeard());

    server.start();
    ASSERT_TRUE (server.waitUntilReady());
    hosttest::settle (1500);
    EXPECT_EQ (engine->currentOutputDeviceName(), outputs.front()) << "the user's choice stands";
    EXPECT_TRUE (portsOfClient ("Vesk Rack").isEmpty());
}
} // namespace
