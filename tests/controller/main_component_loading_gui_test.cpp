// A plug-in load while the editor window is open, on a display: the window goes at once, whether
// the load succeeds or fails, and what the user changed in it is not copied into the slot.
#include "tests/controller/ChainFixture.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/controller/StandaloneClaim.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace controllertest;
using hosttest::kVoice;
using hosttest::testPlugin;

// Builds a preset card that names `bundle` as its plug-in and a state file that this test never
// writes, so each case shows only whether the editor closes and whether the voice slot changed,
// not what state was applied.
vesk::library::BrowserCard presetFor (const juce::File& bundle)
{
    vesk::library::BrowserCard card;
    card.title = "Warm Pad";
    card.vendor = "Vesk Test";
    card.product = "Other";
    card.loadMechanism = "vesk_state";
    card.loadRef = "plugin-states/none.vststate";
    card.pluginPath = bundle.getFullPathName().toStdString();
    return card;
}

class LoadingEditorWindowTest : public ControllerTest
{
protected:
    // Each case calls start() itself inside the loop, so SetUp only checks that the process claims
    // to be standalone.
    void SetUp() override { ASSERT_TRUE (claimsToBeStandalone); }

    void TearDown() override
    {
        ControllerTest::TearDown();
        // Messages the last case posted are delivered after the base teardown, so none of them is
        // left queued for the next test.
        deliverPostedMessages();
    }
};

TEST_F (LoadingEditorWindowTest, EveryLoadClosesTheEditorAtOnceWithoutCopyingItsValues)
{
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> load;
        bool loads;
    };
    const auto synth = testPlugin ("Test Synth.vst3");
    const auto broken = testPlugin ("Broken.vst3");
    const std::vector<Case> cases {
        { "a plug-in file", [&] (MainComponent& m) { m.loadPluginIntoSlot (0, kVoice, synth); }, true },
        { "a plug-in file that fails", [&] (MainComponent& m) { m.loadPluginIntoSlot (0, kVoice, broken); }, false },
        { "a preset", [&] (MainComponent& m) { m.doLoadPreset (presetFor (synth), {}, {}); }, true },
        { "a preset whose plug-in fails", [&] (MainComponent& m) { m.doLoadPreset (presetFor (broken), {}, {}); }, false },
    };
    for (const auto& c : cases)
    {
        // The base teardown runs before start(), so every case begins with its own model and main
        // component instead of the previous case's.
        ControllerTest::TearDown();
        start();
        const auto shown = loadTestVoice (*model, 0);
        main->doEditPlugin();
        ASSERT_NE (main->editorWindow, nullptr) << c.what;
        // A SafePointer becomes null when the window is deleted, so the check after the load tells
        // that the window was destroyed, not only detached from `main`.
        const juce::Component::SafePointer<PluginEditorWindow> window (main->editorWindow.get());
        // A parameter changed while the editor is open stands for a user edit; `before` is taken
        // after it, so a failing load must leave the record exactly as it was.
        shown->getParameters()[0]->setValueNotifyingHost (0.375f);
        const auto before = rack().track (0).voice->parameters;

        c.load (*main);

        EXPECT_EQ (window, nullptr) << c.what;
        EXPECT_EQ (main->editorWindow, nullptr) << c.what;
        // A load that succeeds replaces track 0's voice instance, so the instance differs from
        // `shown` exactly when `c.loads` is true.
        EXPECT_EQ (model->host.instanceFor (0, kVoice) != shown, c.loads) << c.what << ": the slot holds the new plug-in";
        if (! c.loads)
        {
            EXPECT_EQ (rack().track (0).voice->parameters, before) << c.what << ": nothing copied back";
        }
    }
}
} // namespace
