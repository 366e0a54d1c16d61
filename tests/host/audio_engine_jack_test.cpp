// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test, beside an ALSA whose default device is the null plug-in, as on a machine with a sound card.
// The test note travels the whole road: player's collector, master, Test Synth. The server's own tools
// change what a patchbay or a control panel would: port connections and the buffer size.
#include "tests/host/ServerFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

namespace
{
using hosttest::connectionsOf;
using hosttest::eventually;
using hosttest::eventuallyWithMessages;
using hosttest::portsOfClient;
using hosttest::portsOfOurClients;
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

TEST_F (AudioEngineOnJack, ChoosingTheOutputWhileTheServerIsAwayWaitsForItAndItComesBack)
{
    server.stop();
    EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));
    const auto gone = engine->outputProblem();
    EXPECT_EQ (gone.rfind ("Audio device stopped: ", 0), 0u) << gone;
    const auto outputs = engine->outputDeviceNames();
    EXPECT_EQ (std::find (outputs.begin(), outputs.end(), "JACK: system"), outputs.end());

    engine->setOutputDevice ("JACK: system", host, rack);
    EXPECT_EQ (engine->outputProblem(), gone) << "still waiting for the server";
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Vesk Rack: the JACK server does not answer ("))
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

// Device choices made around a server that has gone: each ends with the rack playing on the choice, or
// waiting for the server and playing there by itself once it answers; never with no output at all.
class AudioEngineChoosingOnJack : public AudioEngineOnJack
{
protected:
    using Clock = std::chrono::steady_clock;

    std::string firstAlsaOutput()
    {
        for (const auto& name : engine->outputDeviceNames())
            if (name.rfind ("ALSA: ", 0) == 0)
                return name;
        return {};
    }

    /** Makes the choice and measures how long it held the message thread. */
    void choose (const std::string& name, bool input)
    {
        const auto started = Clock::now();
        if (input)
            engine->setInputDevice (name, host, rack);
        else
            engine->setOutputDevice (name, host, rack);
        longestChoiceMs = std::max (longestChoiceMs, std::chrono::duration<double, std::milli> (Clock::now() - started).count());
    }

    /** Heard since the time point: a block of the sounding probe came after it, and nothing is said wrong. */
    bool heardSince (Clock::time_point since)
    {
        return engine->outputProblem().empty() && sounding->latestBlock.load() > since.time_since_epoch().count();
    }

    std::string history() { return engine->outputProblem() + "\n" + log.lines.joinIntoString ("\n").toStdString(); }

    double longestChoiceMs = 0.0;
};

// The user chooses "JACK: system" in the moment between libjack telling that the server went away and the
// engine's watch letting go of it: the choice waits for the server, and the rack comes back by itself.
TEST_F (AudioEngineChoosingOnJack, AJackChoiceMadeAsTheServerGoesWaitsForItAndPlaysWhenItIsBack)
{
    hosttest::TimingLimits::print();
    ASSERT_TRUE (callbacksRun());
    for (const auto input : { false, true })
    {
        SCOPED_TRACE (input ? "an input chosen" : "the output chosen");
        auto* jack = dynamic_cast<vesk::host::JackAudioDevice*> (device());
        ASSERT_NE (jack, nullptr);

        // The watch runs on the message thread, which only looks here until libjack has told.
        std::atomic<bool> stopped { false };
        std::thread stopper ([&] {
            server.stop (SIGTERM);
            stopped = true;
        });
        const auto told = hosttest::eventually ([&] { return jack->serverWentAway(); });
        choose ("JACK: system", input);
        EXPECT_TRUE (dispatchUntil ([&] { return stopped.load(); }, 15000));
        stopper.join();
        ASSERT_TRUE (told);

        EXPECT_EQ (engine->outputProblem().rfind ("Audio device stopped: ", 0), 0u) << history();
        hosttest::settle (300);
        EXPECT_EQ (engine->outputProblem().rfind ("Audio device stopped: ", 0), 0u) << history();

        server.start();
        const auto started = Clock::now();
        EXPECT_TRUE (dispatchUntil ([&] { return heardSince (started); }, hosttest::TimingLimits::returnToSoundMs)) << history();
        EXPECT_EQ (engine->currentOutputDeviceName(), "JACK: system");
        if (input)
        {
            EXPECT_EQ (engine->currentInputDeviceName(), "JACK: system");
        }
        const juce::StringArray outputs { "Vesk Rack:out_1", "Vesk Rack:out_2" };
        auto expectedPorts = outputs;
        if (input)
            expectedPorts.addArray ({ "Vesk Rack:in_1", "Vesk Rack:in_2" });
        EXPECT_EQ (portsOfOurClients(), expectedPorts);
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), juce::StringArray ({ "system:playback_1" }));
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), juce::StringArray ({ "system:playback_2" }));
        EXPECT_TRUE (testNoteIsHeard());
    }
    EXPECT_LT (longestChoiceMs, hosttest::TimingLimits::deviceChoiceMs);
    std::cout << "longest device choice: " << longestChoiceMs << " ms" << std::endl;
}

// The user switches between JACK and ALSA again and again while the server stops and starts once: the rack
// ends on the last choice with one client of ours, and no choice holds the window for more than 3 s.
TEST_F (AudioEngineChoosingOnJack, ChoicesSwitchedBackAndForthWhileTheServerRestartsEndOnTheLastOne)
{
    hosttest::TimingLimits::print();
    ASSERT_TRUE (callbacksRun());
    const auto alsaOutput = firstAlsaOutput();
    ASSERT_FALSE (alsaOutput.empty());
    std::mt19937 random (std::random_device {}());
    const auto between = [&] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    for (const auto jackFirst : { true, false })
    {
        SCOPED_TRACE (jackFirst ? "JACK first, ALSA last" : "ALSA first, JACK last");
        std::vector<std::string> choices;
        for (int i = 0; i < 10; ++i)
            choices.push_back ((i % 2 == 0) == jackFirst ? "JACK: system" : alsaOutput);

        std::atomic<bool> stopped { false };
        std::thread stopper;
        auto started = Clock::now();
        for (size_t i = 0; i < choices.size(); ++i)
        {
            if (i == 3)
                stopper = std::thread ([&, signal = between (0, 1) == 0 ? SIGTERM : SIGINT] {
                    server.stop (signal);
                    stopped = true;
                });
            if (i == 7)
            {
                EXPECT_TRUE (dispatchUntil ([&] { return stopped.load(); }, 15000));
                stopper.join();
                server.start();
                started = Clock::now();
            }
            choose (choices[i], false);
            hosttest::settle (between (0, 300));
        }

        const auto last = choices.back();
        const auto lastIsJack = last == "JACK: system";
        EXPECT_TRUE (dispatchUntil ([&] { return heardSince (lastIsJack ? started : Clock::now()); },
                                    hosttest::TimingLimits::returnToSoundMs))
            << history();
        EXPECT_EQ (engine->currentOutputDeviceName(), last);
        EXPECT_EQ (portsOfOurClients(), lastIsJack ? juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }) : juce::StringArray())
            << history();
        EXPECT_TRUE (testNoteIsHeard());
    }
    EXPECT_LT (longestChoiceMs, hosttest::TimingLimits::deviceChoiceMs);
    std::cout << "longest device choice: " << longestChoiceMs << " ms" << std::endl;
}

// Setup on screen while the rack plays on ALSA: a JACK server that starts is offered, as Setup reads its
// lists, within a few seconds: Setup reads them on every change message and only then.
TEST_F (AudioEngineChoosingOnJack, WithSetupShownOnAlsaAServerThatStartsIsOffered)
{
    struct ListsOnScreen : public juce::ChangeListener
    {
        explicit ListsOnScreen (JuceAudioEngine& engineToRead) : engine (engineToRead)
        {
            engine.deviceManager.addChangeListener (this);
            engine.setDeviceListsShown (true);
            changeListenerCallback (nullptr);
        }
        ~ListsOnScreen() override
        {
            engine.setDeviceListsShown (false);
            engine.deviceManager.removeChangeListener (this);
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { outputs = engine.outputDeviceNames(); }
        bool offers (const std::string& name) const { return std::find (outputs.begin(), outputs.end(), name) != outputs.end(); }

        JuceAudioEngine& engine;
        std::vector<std::string> outputs;
    };

    server.stop();
    ASSERT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; }));
    engine->setOutputDevice (firstAlsaOutput(), host, rack);
    ASSERT_EQ (engine->outputProblem(), "");

    ListsOnScreen setup (*engine);
    hosttest::settle (1500);
    EXPECT_FALSE (setup.offers ("JACK: system"));

    server.start();
    EXPECT_TRUE (dispatchUntil ([&] { return setup.offers ("JACK: system"); }, hosttest::TimingLimits::returnToSoundMs)) << history();
    EXPECT_EQ (engine->currentOutputDeviceName(), firstAlsaOutput()) << "offered, not chosen";

    choose ("JACK: system", false);
    EXPECT_TRUE (callbacksRun());
    EXPECT_EQ (portsOfOurClients(), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
}
} // namespace
