// The plug-in editor window over the test plug-ins: Test Synth brings its own editor, Test Fx has none.
#include "app/vesk-rack-app/controller/PluginEditorWindow.h"
#include "tests/controller/StandaloneClaim.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using controllertest::claimsToBeStandalone;

// Fixture with a JUCE GUI initialiser and a plug-in host. The initialiser is declared first, so it
// is built before the host and destroyed after it.
class PluginEditorWindowTest : public ::testing::Test
{
protected:
    // Loads the named test bundle into track 0's voice slot and returns the host's shared
    // instance. A failed load is only recorded, and the instance may then be null, so callers
    // check it.
    std::shared_ptr<juce::AudioPluginInstance> load (const char* bundle)
    {
        EXPECT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin (bundle))) << bundle;
        return host.instanceFor (0, hosttest::kVoice);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    JucePluginHost host;
};

TEST_F (PluginEditorWindowTest, ShowsThePluginsOwnEditorElseAGenericOneCentredAndTitled)
{
    // The checks below depend on the test binary presenting itself as standalone, so the test
    // stops at once if that claim is false.
    ASSERT_TRUE (claimsToBeStandalone);
    for (const auto* bundle : { "Test Synth.vst3", "Test Fx.vst3" })
    {
        const auto instance = load (bundle);
        ASSERT_NE (instance, nullptr);
        PluginEditorWindow window (instance, "Editor of " + juce::String (bundle), {});

        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_EQ (window.getName(), "Editor of " + juce::String (bundle));
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getContentComponent());
        // A generic editor must appear exactly when the plug-in has no editor of its own: Test Fx
        // gets one, Test Synth does not.
        EXPECT_EQ (generic != nullptr, ! instance->hasEditor()) << bundle;
        if (instance->hasEditor())
        {
            // With its own editor, the window's content is the instance's active editor itself.
            EXPECT_EQ (instance->getActiveEditor(), window.getContentComponent()) << bundle;
        }

        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        // The window must be centred on the primary display's user area, with one pixel of slack
        // on each axis for rounding.
        const auto offset = window.getBounds().getCentre() - display->userArea.getCentre();
        EXPECT_LE (std::abs (offset.x), 1) << bundle;
        EXPECT_LE (std::abs (offset.y), 1) << bundle;
    }
}

TEST_F (PluginEditorWindowTest, TheCloseButtonOnlyTellsTheOwnerAndTheInstanceOutlivesTheHost)
{
    const auto instance = load ("Test Synth.vst3");
    int closes = 0;
    auto window = std::make_unique<PluginEditorWindow> (instance, "Test Synth", [&closes] { ++closes; });

    // Pressing close only calls the owner's callback once; the window stays visible because hiding
    // or deleting it is left to the owner.
    window->closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (window->isVisible());

    // After the host unloads everything, the window still holds the instance, so at least two
    // owners remain: this test and the window.
    host.unloadAll();
    EXPECT_EQ (window->instance, instance);
    EXPECT_GE (instance.use_count(), 2);
    window = nullptr; // the editor goes before the window lets its instance go
    // Destroying the window must have detached the editor from the instance.
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}
} // namespace
