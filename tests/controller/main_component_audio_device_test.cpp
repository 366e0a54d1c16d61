// What the screens say when the rack cannot be heard, and how it comes back: the controller over a real
// model on a private JACK server that the test stops and starts again, beside a null ALSA device.
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using namespace controllertest;
using hosttest::eventually;
using hosttest::kVoice;

class AudioDeviceWiringTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // ALSA's default device is the null plug-in, as a sound card would give one.
        std::ofstream (home.home / ".asoundrc") << "pcm.!default { type null }\n";
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";
        start();
        ASSERT_EQ (model->engine.deviceManager.getCurrentAudioDeviceType(), "JACK") << "a JACK server that answers is played";
    }

    /** Picks the output in the Setup screen's box, as a tap on it would. */
    void chooseOutput (const juce::String& name)
    {
        auto& box = main->setup.outputBox;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            if (box.getItemText (i) == name)
            {
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
                return;
            }
        }
        FAIL() << "the Setup screen does not list " << name;
    }

    juce::StringArray listedOutputs()
    {
        juce::StringArray names;
        for (int i = 0; i < main->setup.outputBox.getNumItems(); ++i)
            names.add (main->setup.outputBox.getItemText (i));
        return names;
    }

    juce::String statusBarText()
    {
        main->perform.statusBar.timerCallback();
        return main->perform.statusBar.audioText;
    }

    double synthNoteOns() { return vesk::test::synthState (*model->host.instanceFor (0, kVoice), "noteOns"); }

    bool testNoteIsHeard()
    {
        const auto before = synthNoteOns();
        main->playTestNote();
        return eventually ([&] { return synthNoteOns() >= before + 1.0; });
    }

    hosttest::JackServer server; // before the model: the engine's first look finds it
};

TEST_F (AudioDeviceWiringTest, AServerThatStopsIsSaidAndWhenItIsBackTheRackPlaysWithNoTapInSetup)
{
    ASSERT_TRUE (hosttest::loadInto (model->host, 0, kVoice, hosttest::testPlugin ("Test Synth.vst3")));
    rack().track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
    model->engine.rebuildGraph (model->host, rack());

    main->setMode (3);
    EXPECT_EQ (main->setup.outputBox.getText(), "JACK: system");
    const auto outputs = listedOutputs();
    EXPECT_TRUE (outputs.contains ("JACK: system"));
    EXPECT_TRUE (outputs.contains ("ALSA: default")) << outputs.joinIntoString (", ");
    EXPECT_EQ (main->setup.outputWarning, "");
    EXPECT_EQ (statusBarText(), "");
    ASSERT_TRUE (testNoteIsHeard()) << "the rack plays before the server stops";

    // The server goes: the open Setup screen hears it from the device manager, the status bar polls it.
    server.stop();
    EXPECT_TRUE (dispatchUntil ([this] { return main->setup.outputWarning.startsWith ("Audio device stopped: "); }))
        << main->setup.outputWarning;
    EXPECT_EQ (main->setup.outputBox.getSelectedId(), 0);
    EXPECT_EQ (statusBarText(), main->setup.outputWarning);
    EXPECT_FALSE (listedOutputs().contains ("JACK: system"));

    // It comes back, and so does everything, with the Setup screen still open and untouched.
    server.start();
    EXPECT_TRUE (dispatchUntil ([this] { return main->setup.outputWarning.isEmpty(); }, 15000)) << main->setup.outputWarning;
    EXPECT_EQ (main->setup.outputBox.getText(), "JACK: system");
    EXPECT_EQ (statusBarText(), "");
    EXPECT_TRUE (testNoteIsHeard()) << "the test note sounds again";
}

TEST_F (AudioDeviceWiringTest, ChoosingAnAlsaOutputInSetupAndThenJackAgainSwitchesTheType)
{
    ASSERT_TRUE (hosttest::loadInto (model->host, 0, kVoice, hosttest::testPlugin ("Test Synth.vst3")));
    rack().track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
    model->engine.rebuildGraph (model->host, rack());
    main->setMode (3);

    for (const auto* output : { "ALSA: default", "JACK: system" })
    {
        chooseOutput (output);
        EXPECT_EQ (main->setup.outputBox.getText(), output);
        EXPECT_EQ (main->setup.outputWarning, "");
        EXPECT_TRUE (testNoteIsHeard()) << output;
    }
    EXPECT_FALSE (log.taken().joinIntoString ("\n").contains ("failed"));
}
} // namespace
