/*
 * Renders the mode rail, the set panel, the source picker and the setup view into PNG files for
 * inspection, asserting nothing about their pixels. Each test builds one component at the window's
 * height, fills it with sample content and passes it to saveRenderPng. The translucent overlays
 * are rendered with paintScreenBelow beneath them. The fixture installs an AppLookAndFeel as the
 * default for each test and removes it afterwards, so every render uses the application's look.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/ModeRail.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SetPanel.h"
#include "app/vesk-rack-app/views/SetupView.h"
#include "app/vesk-rack-app/views/SourcePicker.h"

#include "tests/views/RenderPng.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

// Paints the mode rail, the two overlays and the setup screen with sample content into PNGs beside
// build/perform-view.png, so they can be looked at without running the application. The screens
// and overlays get the window's size less the rail.

namespace
{
constexpr int windowWidth = 1100;
constexpr int windowHeight = 680;
constexpr int railWidth = 78;
// 1100 - 78 = 1022 px for the screens and overlays.
constexpr int screenWidth = windowWidth - railWidth;

// The overlays are translucent: below them lies a plain screen with a little ink to show through.
void paintScreenBelow (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
    g.setColour (juce::Colour (Palette::surface));
    for (int i = 0; i < 8; ++i)
        g.fillRoundedRectangle ((float) (12 + i * 126), 48.0f, 118.0f, 64.0f, 8.0f);
}

// Runs the message loop for a while, so the progress bar's own timer catches up with its value.
void runMessageLoopFor (int milliseconds)
{
    struct Stop : juce::Timer
    {
        void timerCallback() override
        {
            // The timer is stopped before the loop, so it cannot fire a second time.
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    } stop;

    stop.startTimer (milliseconds);
    // Blocks until the timer callback ends the loop. stop lives on this frame, so it outlives the
    // loop it ends.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

class PanelsRender : public ::testing::Test
{
protected:
    PanelsRender() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    // The default is cleared in the destructor body, which runs before the lookAndFeel member is
    // destroyed, so the default never points at a destroyed object. gui is declared first, so it
    // is set up before the look-and-feel and torn down after it.
    ~PanelsRender() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lookAndFeel;
};
} // namespace

TEST_F (PanelsRender, PaintsTheModeRail)
{
    ModeRail rail;
    rail.setBounds (0, 0, railWidth, windowHeight);
    rail.setActive (0);
    saveRenderPng (rail, "mode-rail.png");
}

TEST_F (PanelsRender, PaintsTheSetPanelWithAndWithoutSavedSets)
{
    SetPanel panel;
    panel.setBounds (0, 0, screenWidth, windowHeight);
    panel.setVisible (true);

    const auto dir = juce::File ("/home/me/VeskLibrary/sets");
    std::vector<SavedSet> sets;
    // The fifth name is long enough that its row must cut it.
    for (const auto* name : { "Friday Rehearsal", "Gig at the Blue Room", "Pads and Drones", "Sketch 14",
                              "A set with a name long enough to be cut somewhere near the LOAD column of its row at the right", "Tuesday" })
        sets.push_back ({ juce::String::fromUTF8 (name), dir.getChildFile (juce::String::fromUTF8 (name) + ".veskrack") });

    panel.setSets ("Friday Rehearsal", sets);
    // A move to row 1's centre puts that row under the pointer before the render.
    panel.mouseMove (viewtest::mouseEventAt (panel, panel.rows[1].bounds.getCentre()));
    saveRenderPng (panel, "set-panel.png", paintScreenBelow);

    // An empty name and an empty list render the panel's empty state.
    panel.setSets ({}, {});
    saveRenderPng (panel, "set-panel-empty.png", paintScreenBelow);
}

TEST_F (PanelsRender, PaintsTheSourcePickerWithAndWithoutInputs)
{
    SourcePicker picker;
    picker.setBounds (0, 0, screenWidth, windowHeight);
    picker.setVisible (true);

    picker.setInputs ("Studio Interface", { { "In 1/2", 0 }, { "In 3/4", 2 }, { "In 5 (mono)", 4 } }, 7);
    saveRenderPng (picker, "source-picker.png", paintScreenBelow);

    picker.setInputs ({}, {}, 12);
    saveRenderPng (picker, "source-picker-no-inputs.png", paintScreenBelow);
}

TEST_F (PanelsRender, PaintsTheSetupScreenIdleAndRefreshing)
{
    SetupView setup;
    setup.setBounds (0, 0, screenWidth, windowHeight);
    setup.setVisible (true);
    setup.setAudioDevices ({ "Studio Interface", "USB Microphone" }, "Studio Interface",
                           juce::String::fromUTF8 ("In 1/2 \xc2\xb7 In 3/4"), { "Studio Interface", "Built-in Output" },
                           "Built-in Output");
    setup.setLibraryState ("/home/me/VeskLibrary", "Ready", false);
    // Each call moves the view to a later state: refresh output is shown, and then the library
    // state is set to Failed, so the render captures both together.
    setup.finishRefresh ("Scanned 42 plugins\nWrote 3120 presets into the browser index\n", false);
    setup.setLibraryState ("/home/me/VeskLibrary", "Failed", false);
    saveRenderPng (setup, "setup-view.png");

    // The second render empties the refresh output and shows the library as not built.
    setup.finishRefresh ({}, false);
    setup.setLibraryState ("/home/me/VeskLibrary", "Not built", true);
    saveRenderPng (setup, "setup-view-first-run.png");

    // The third render clears every device list and shows a refresh in progress at 0.42.
    setup.setAudioDevices ({}, {}, {}, {}, {});
    setup.setLibraryState ("/home/me/VeskLibrary", "Refreshing", true);
    setup.showProgress (0.42, juce::String::fromUTF8 ("Scanning presets\xe2\x80\xa6"));
    // Without this wait the saved image would show the bar behind its value.
    runMessageLoopFor (800);
    saveRenderPng (setup, "setup-view-refreshing.png");
}
