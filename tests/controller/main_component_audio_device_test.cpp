// What the screens say when the rack cannot be heard, and the way back through the Setup screen: the
// controller over a real model on a private JACK server that the test stops and starts again.
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

namespace
{
using namespace controllertest;
using hosttest::eventually;
using hosttest::kVoice;

const juce::String serverGone ("Audio device stopped: the JACK server closed the connection");

class AudioDeviceWiringTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_GT (server.pid, 0);
        ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";
        start();
        model->engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_EQ (model->engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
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

    juce::String statusBarText()
    {
        main->perform.statusBar.timerCallback();
        return main->perform.statusBar.audioText;
    }

    double synthNoteOns() { return vesk::test::synthState (*model->host.instanceFor (0, kVoice), "noteOns"); }

    hosttest::JackServer server; // before the model: JUCE's first JACK client must find it
};

TEST_F (AudioDeviceWiringTest, AServerThatStopsIsSaidAndChoosingTheOutputAgainInSetupBringsTheSoundBack)
{
    ASSERT_TRUE (hosttest::loadInto (model->host, 0, kVoice, hosttest::testPlugin ("Test Synth.vst3")));
    rack().track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
    model->engine.rebuildGraph (model->host, rack());

    // The output the user chose in Setup some time before.
    const auto outputs = model->engine.outputDeviceNames();
    ASSERT_FALSE (outputs.empty());
    const auto output = juce::String (outputs.front());
    model->engine.setOutputDevice (output, model->host, rack());
    main->setMode (3);
    ASSERT_EQ (main->setup.outputBox.getText(), output);
    EXPECT_EQ (main->setup.outputWarning, "");
    EXPECT_EQ (statusBarText(), "");
    main->playTestNote();
    ASSERT_TRUE (eventually ([this] { return synthNoteOns() >= 1.0; })) << "the rack plays before the server stops";

    // The server goes: the open Setup screen hears it from the device manager, the status bar polls it.
    server.stop();
    EXPECT_TRUE (dispatchUntil ([this] { return main->setup.outputWarning == serverGone; }))
        << main->setup.outputWarning;
    EXPECT_EQ (main->setup.outputBox.getSelectedId(), 0);
    EXPECT_EQ (statusBarText(), serverGone);

    // It comes back; the user opens Setup again, and the output is there to choose.
    server.start();
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up again";
    main->setMode (0);
    main->setMode (3);
    EXPECT_EQ (main->setup.outputBox.getSelectedId(), 0) << "offered as a choice, not shown as chosen";
    EXPECT_EQ (main->setup.outputWarning, serverGone);
    log.taken();
    chooseOutput (output);

    EXPECT_FALSE (log.taken().joinIntoString ("\n").contains ("failed")) << "a new connection, not a failure put right";
    EXPECT_EQ (main->setup.outputWarning, "");
    EXPECT_EQ (main->setup.outputBox.getText(), output);
    EXPECT_EQ (statusBarText(), "");
    const auto before = synthNoteOns();
    main->playTestNote();
    EXPECT_TRUE (eventually ([&] { return synthNoteOns() >= before + 1.0; })) << "the test note sounds again";
}
} // namespace
