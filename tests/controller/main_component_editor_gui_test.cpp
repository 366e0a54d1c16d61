// The main component's plug-in editor window on a display: opened from the screens over the test
// plug-ins, the values it leaves in the slot when the user closes it, the actions that close it at
// once, and its size against the display.
#include "tests/controller/ChainFixture.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/controller/StandaloneClaim.h"
#include "tests/host/StubProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace controllertest;
using hosttest::fx;
using hosttest::kVoice;
using Instance = std::shared_ptr<juce::AudioPluginInstance>;
using WindowPointer = juce::Component::SafePointer<PluginEditorWindow>;

// The controller fixture started only once the process claims to be standalone, with helpers that
// check the window's editor and press its close button.
class EditorWindowTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (claimsToBeStandalone);
        start();
    }

    void TearDown() override
    {
        ControllerTest::TearDown();
        deliverPostedMessages(); // a close posted by the last test step finds no component
    }

    // The track the screens act on: the rack's selected track.
    vesk::core::Track& track() { return rack().track (rack().selected_track); }
    std::int32_t t() const { return model->project.rack.selected_track; }

    /** The window's content is an editor of the instance (its own active one when it has one), showing. */
    static void expectShowsEditorOf (PluginEditorWindow& window, juce::AudioPluginInstance& instance)
    {
        auto* content = window.getContentComponent();
        ASSERT_NE (content, nullptr) << "an empty window";
        auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (content);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getAudioProcessor(), &instance);
        // Only a plug-in with its own editor has an active editor to compare with; for one
        // without, the window shows a generic editor and this check is skipped.
        if (instance.hasEditor())
        {
            EXPECT_EQ (editor, instance.getActiveEditor());
        }
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (content->isShowing());
        EXPECT_GT (content->getWidth(), 0);
        EXPECT_GT (content->getHeight(), 0);
    }

    // Calls the handler that the title bar's close button would call.
    void pressCloseButton() { main->editorWindow->closeButtonPressed(); }
};

TEST_F (EditorWindowTest, OpeningTheSameEditorTwiceInARowShowsItBothTimes)
{
    const auto synth = loadTestVoice (*model, t());
    // The editor is opened from the Perform screen, then the Edit screen, then Perform again, and
    // each open must show a working editor.
    main->perform.onOpenEditor();
    ASSERT_NE (main->editorWindow, nullptr);
    WindowPointer first (main->editorWindow.get());
    EXPECT_EQ (first->getName(), "Test Synth");
    EXPECT_EQ (first->instance, synth);
    EXPECT_TRUE (first->isUsingNativeTitleBar());
    expectShowsEditorOf (*first, *synth);
    EXPECT_EQ (first->getContentComponent()->getWidth(), 320) << "Test Synth's own editor size";
    EXPECT_EQ (first->getContentComponent()->getHeight(), 200);

    main->edit.onOpenEditor();
    ASSERT_NE (main->editorWindow, nullptr);
    // The SafePointer becomes null when the first window is deleted, so the second open replaced
    // the window instead of adding one.
    EXPECT_EQ (first, nullptr) << "one editor window at a time";
    expectShowsEditorOf (*main->editorWindow, *synth);

    main->perform.onOpenEditor(); // and a third time
    expectShowsEditorOf (*main->editorWindow, *synth);
    EXPECT_TRUE (log.taken().isEmpty());
}

TEST_F (EditorWindowTest, APluginWithoutItsOwnEditorGetsTheGenericOne)
{
    // Echo has no editor of its own, so the window holds a generic editor named after the effect.
    loadTestVoice (*model, t());
    const auto effect = appendTestFx (*model, t(), "Echo");
    track().selected_slot = fx (0);

    main->perform.onOpenEditor();

    ASSERT_NE (main->editorWindow, nullptr);
    EXPECT_EQ (main->editorWindow->getName(), "Echo");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (main->editorWindow->getContentComponent()), nullptr);
    expectShowsEditorOf (*main->editorWindow, *effect);
}

TEST_F (EditorWindowTest, NothingOpensForASlotWithoutALoadedPlugin)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases run in order on the same fixture, so each builds on what the one before it left.
    // In every case the selected slot has no loaded plug-in, so no window may open.
    const std::vector<Case> cases {
        { "no voice", [] {} },
        { "a voice record whose plug-in did not load", [&] { track().voice.emplace().name = "Missing"; } },
        { "a live input", [&] { main->setAudioInputSource (0, "In 1/2", "Fake In 4"); } },
        { "an effect past the chain", [&] { track().selected_slot = fx (2); } },
    };
    for (const auto& c : cases)
    {
        c.arrange();
        main->perform.onOpenEditor();
        EXPECT_EQ (main->editorWindow, nullptr) << c.what;
    }
}

TEST_F (EditorWindowTest, ClosingCopiesTheDescribedValuesIntoTheSlotAndTheWindowGoesLater)
{
    const auto synth = loadTestVoice (*model, t());
    // The record starts with values that the close must overwrite, keep or leave alone.
    track().voice->parameters = { { "p0", 0.5f }, { "p9", 0.75f }, { "kept", 0.125f } };
    main->setMode (2);
    main->edit.onOpenEditor();
    ASSERT_NE (main->editorWindow, nullptr);

    synth->getParameters()[1]->setValueNotifyingHost (0.25f); // turned in the plug-in's own editor
    synth->getParameters()[9]->setValueNotifyingHost (0.0f);  // beyond the eight the host describes
    WindowPointer window (main->editorWindow.get());
    // Trace: the host describes p0 to p7. Closing writes the plug-in's current value for each of
    // them, so p1 becomes 0.25, p0 changes from 0.5 to the plug-in's 0.0, and p7 becomes 0.7. p9
    // and "kept" keep their record values, and p8 is not added.
    pressCloseButton();

    const auto& values = track().voice->parameters;
    EXPECT_FLOAT_EQ (values.at ("p1"), 0.25f);
    EXPECT_FLOAT_EQ (values.at ("p0"), 0.0f) << "every described value, changed or not";
    EXPECT_FLOAT_EQ (values.at ("p7"), 0.7f);
    EXPECT_EQ (values.count ("p8"), 0u);
    EXPECT_FLOAT_EQ (values.at ("p9"), 0.75f) << "not described: kept";
    EXPECT_FLOAT_EQ (values.at ("kept"), 0.125f);
    // The values are copied at once, but the window's deletion is only posted, so the window is
    // still alive after the handler returns.
    EXPECT_NE (window, nullptr) << "not deleted inside its own close handler";

    // Delivering the posted message deletes the window and clears editorWindow; the Edit screen's
    // second knob then shows the copied 0.25.
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (main->editorWindow, nullptr);
    ASSERT_GE (main->edit.page.knobs.size(), 2);
    EXPECT_FLOAT_EQ ((float) main->edit.page.knobs[1]->slider.getValue(), 0.25f) << "the edit screen shows it";
}

TEST_F (EditorWindowTest, ClosingAfterTheRecordIsGoneCopiesNothing)
{
    loadTestVoice (*model, t());
    appendTestFx (*model, t(), "Echo");
    track().selected_slot = fx (0);
    main->perform.onOpenEditor();
    // The effect record is removed while its window stays open; closing must then neither write
    // into a record nor create one.
    track().fx.clear(); // the record went while the window stayed open

    pressCloseButton();
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_TRUE (track().fx.empty());
    EXPECT_EQ (main->editorWindow, nullptr);
}

// Replacing or removing what the window shows closes it at once and drops what it changed; the
// actions that keep the plug-ins where they are leave it open.
TEST_F (EditorWindowTest, ChainActionsCloseTheWindowAtOnceWithoutCopyingOrLeaveItOpen)
{
    struct Case
    {
        const char* what;
        vesk::core::SlotRef opened;
        std::function<void (MainComponent&)> act;
        bool closes;
    };
    // Each case gives the slot that is opened, the action taken, and whether that action must
    // close the window.
    const std::vector<Case> cases {
        { "closing it at once", fx (0), [] (MainComponent& m) { m.closeEditorWindowNow(); }, true },
        { "opening another editor", fx (0), [] (MainComponent& m) { m.model.project.rack.track (0).selected_slot = kVoice; m.doEditPlugin(); }, true },
        { "removing the effect", fx (0), [] (MainComponent& m) { m.perform.onRemoveFx(); }, true },
        { "removing the source", kVoice, [] (MainComponent& m) { m.perform.onRemoveSource(); }, true },
        { "a live input as source", kVoice, [] (MainComponent& m) { m.sourcePicker.onLiveInput (0, "In 1/2"); }, true },
        { "bypassing the effect", fx (0), [] (MainComponent& m) { m.perform.onToggleBypass(); }, false },
        { "moving the effect", fx (0), [] (MainComponent& m) { m.perform.onMoveFxRight(); }, false },
    };
    for (const auto& c : cases)
    {
        // Each case tears the controller down and starts it again, so a window left by the
        // previous case cannot affect this one.
        ControllerTest::TearDown();
        start();
        const auto synth = loadTestVoice (*model, 0);
        const auto first = appendTestFx (*model, 0, "First");
        appendTestFx (*model, 0, "Second");
        model->engine.rebuildGraph (model->host, rack());
        track().selected_slot = c.opened;
        main->doEditPlugin();
        ASSERT_NE (main->editorWindow, nullptr) << c.what;
        WindowPointer window (main->editorWindow.get());

        auto& shown = c.opened == kVoice ? *synth : *first;
        // A change made in the plug-in before the action; a window that the action closes must not
        // copy it into the record.
        shown.getParameters()[0]->setValueNotifyingHost (0.375f);
        const auto before = track().fx[0].parameters;

        c.act (*main);

        EXPECT_EQ (window == nullptr, c.closes) << c.what;
        if (c.closes)
        {
            // Either no window is left, or the one left is a new window, as after opening another
            // editor.
            EXPECT_TRUE (main->editorWindow == nullptr || main->editorWindow.get() != window.getComponent()) << c.what;
            // Compared only while position 0 still holds First, because removing or replacing can
            // change what sits there.
            if (! track().fx.empty() && track().fx[0].name == "First")
            {
                EXPECT_EQ (track().fx[0].parameters, before) << c.what << ": nothing copied back";
            }
        }
        else
        {
            EXPECT_EQ (main->editorWindow.get(), window.getComponent()) << c.what;
            // A window left open still shows First's editor, even after First has moved.
            expectShowsEditorOf (*window, *first);
        }
    }
}

// The close callback names its slot by position: after a move it copies from the instance now at
// that position into the record now there, as the host and the rack were re-keyed alike.
TEST_F (EditorWindowTest, AfterAMoveTheCloseCopiesWhatIsNowAtTheOpenedPosition)
{
    loadTestVoice (*model, t());
    appendTestFx (*model, t(), "First");
    const auto second = appendTestFx (*model, t(), "Second");
    track().selected_slot = fx (0);
    main->doEditPlugin();
    main->perform.onMoveFxRight();
    ASSERT_EQ (track().fx[0].name, "Second");

    second->getParameters()[2]->setValueNotifyingHost (0.625f);
    pressCloseButton();
    EXPECT_FLOAT_EQ (track().fx[0].parameters.at ("p2"), 0.625f);
    // First, now at position 1, gets nothing from the close.
    EXPECT_EQ (track().fx[1].parameters.count ("p2"), 0u);
}

// A close posted by one window must not delete a newer window opened before the post ran, and must
// do nothing once the main component is gone.
TEST_F (EditorWindowTest, APostedCloseReleasesOnlyTheWindowItCameFrom)
{
    loadTestVoice (*model, t());
    appendTestFx (*model, t(), "Echo");
    track().selected_slot = fx (0);
    main->doEditPlugin();
    pressCloseButton();

    track().selected_slot = kVoice;
    main->doEditPlugin(); // before the posted close has run
    WindowPointer voiceWindow (main->editorWindow.get());
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_NE (voiceWindow, nullptr);
    EXPECT_EQ (main->editorWindow.get(), voiceWindow.getComponent());

    pressCloseButton();
    // The main component is destroyed before its posted close is delivered; delivery must still
    // complete.
    main = nullptr; // the program quits before the posted close runs
    EXPECT_TRUE (deliverPostedMessages());
}

TEST_F (EditorWindowTest, TheWindowKeepsItsPluginAliveAfterTheHostDropsIt)
{
    // The window holds its own shared pointer to the instance, so unloading the voice from the
    // host does not free the plug-in while its editor is shown.
    std::weak_ptr<juce::AudioPluginInstance> synth = loadTestVoice (*model, t());
    main->doEditPlugin();
    model->host.unloadVoice (t());
    ASSERT_FALSE (synth.expired());
    expectShowsEditorOf (*main->editorWindow, *synth.lock());

    main->closeEditorWindowNow(); // the editor goes first, then the last hold on the plug-in
    // Once the window is closed nothing holds the instance any more, so the weak pointer expires.
    EXPECT_TRUE (synth.expired());
}

/** An in-process plug-in whose editor has a chosen size and resizability. */
class SizedEditorPlugin : public hosttest::StubProcessor
{
public:
    // Returns a generic editor, built with the size and resizability given here, as its own
    // editor.
    SizedEditorPlugin (int w, int h, bool resizable) : StubProcessor ("Sized"), width (w), height (h), canResize (resizable) {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*this);
        editor->setResizable (canResize, false);
        editor->setSize (width, height);
        return editor;
    }

    const int width, height;
    const bool canResize;
};

// An editor that fits the display's user area keeps its size and its own resizability; one larger
// in either direction is clipped to the area in that direction and the window becomes resizable.
// The window is centred in every case.
TEST_F (EditorWindowTest, TheWindowFitsTheEditorIntoTheDisplayCentredAndResizableWhenClipped)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    struct Case
    {
        int width, height;
        bool editorResizable;
        int expectedWidth, expectedHeight;
        bool resizable;
    };
    const std::vector<Case> cases {
        { 400, 300, false, 400, 300, false },
        { 400, 300, true, 400, 300, true },
        { area.getWidth() + 500, 300, false, area.getWidth(), 300, true },
        { 400, area.getHeight() + 500, false, 400, area.getHeight(), true },
        { area.getWidth() * 3, area.getHeight() * 3, false, area.getWidth(), area.getHeight(), true },
    };
    for (const auto& c : cases)
    {
        auto closes = 0;
        // The third argument is the close callback; counting its calls shows what the close button
        // does.
        PluginEditorWindow window (std::make_shared<SizedEditorPlugin> (c.width, c.height, c.editorResizable), "Sized",
                                   [&closes] { ++closes; });
        const auto bounds = window.getBounds();
        EXPECT_EQ (bounds.getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ (bounds.getHeight(), c.expectedHeight) << c.width << " x " << c.height;
        // Allows one pixel either way, since halving an odd leftover width or height rounds.
        EXPECT_LE (std::abs (bounds.getCentreX() - area.getCentreX()), 1);
        EXPECT_LE (std::abs (bounds.getCentreY() - area.getCentreY()), 1);
        EXPECT_EQ (window.isResizable(), c.resizable);
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        for (auto* child : window.getChildren())
            EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr) << "no corner resizer";
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff0e0f12));
        EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton,
                   juce::ComponentPeer::windowHasMinimiseButton);
        EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton,
                   juce::ComponentPeer::windowHasMaximiseButton);

        // The button only calls the callback, so the window stays visible until its owner deletes
        // it.
        window.closeButtonPressed();
        EXPECT_EQ (closes, 1) << "the button only reports";
        EXPECT_TRUE (window.isVisible());
    }
}
} // namespace
