// The controller driven the way the screens drive it: through their callbacks and the keys, over a
// real model in a scratch home folder, with the log captured.
#include "tests/controller/ControllerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace controllertest;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;

// Suffix that a title gets after the slot's label when the slot is empty; fromUTF8 reads the
// escaped bytes as UTF-8, so the expected strings compare equal to the labels' juce::String text.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 empty");
// Goes between the slot's text and the two-digit track number in every expected title below.
const juce::String trackSeparator = juce::String::fromUTF8 ("     \xc2\xb7     track ");

// Builds a Slot with only its kind and name set, leaving every other field at its default; the
// tests put these into a track's voice or effects.
Slot namedSlot (SlotKind kind, const std::string& name)
{
    Slot slot;
    slot.kind = kind;
    slot.name = name;
    return slot;
}

// Only the five full-size screens; the rail and the two overlays, sourcePicker and setPanel, are
// left out, so shownScreen ignores whether an overlay is open.
std::vector<juce::Component*> screensOf (MainComponent& main)
{
    return { &main.perform, &main.presets, &main.plugins, &main.edit, &main.setup };
}

/** The one screen that shows, or null when none or several do. */
juce::Component* shownScreen (MainComponent& main)
{
    // Stays null when no screen is visible, so "none shown" and "two shown" both return null.
    juce::Component* shown = nullptr;
    for (auto* screen : screensOf (main))
    {
        if (! screen->isVisible())
            continue;
        // A second visible screen makes the result null, so a test expecting one screen fails when
        // two are shown at once.
        if (shown != nullptr)
            return nullptr;
        shown = screen;
    }
    return shown;
}

// Fixture for tests that need nothing prepared before start(): SetUp starts the controller over an
// unbuilt library, while the ControllerTest cases call start() themselves, after building the
// library where they need it.
class MainComponentTest : public ControllerTest
{
protected:
    void SetUp() override { start(); }
};

TEST_F (ControllerTest, OpensOnSetupUntilTheLibraryHasItsBrowserIndex)
{
    start();
    // Mode 3 is Setup; the rail test below shows the order Perform 0, Browse 1, Edit 2, Setup 3.
    EXPECT_EQ (main->mode, 3);
    EXPECT_EQ (shownScreen (*main), &main->setup);
    EXPECT_EQ (main->rail.active, 3);
    EXPECT_TRUE (main->setup.needsFirstRefresh);
    EXPECT_EQ (main->setup.status, "Not built");
    EXPECT_EQ (main->setup.fullRefreshButton.getButtonText(), "Run First Refresh");
    EXPECT_EQ (main->setup.libraryPath, fileOf (home.library).getFullPathName());
    EXPECT_EQ (main->getWidth(), 1100);
    EXPECT_EQ (main->getHeight(), 680);
    EXPECT_FALSE (main->sourcePicker.isVisible());
    EXPECT_FALSE (main->setPanel.isVisible());
}

TEST_F (ControllerTest, OpensOnPerformWithABuiltLibraryAndBothBrowsersReadIt)
{
    // The library is built before start(), so the controller finds the browser index at its first
    // look and each browser reads one card from it.
    home.buildLibrary();
    start();
    EXPECT_EQ (main->mode, 0);
    EXPECT_EQ (shownScreen (*main), &main->perform);
    EXPECT_EQ (main->rail.active, 0);
    EXPECT_EQ (main->presets.cards.size(), 1u);
    EXPECT_EQ (main->plugins.cards.size(), 1u);

    // Setup's state is read after switching to it: with the index built, it reports Ready and
    // offers a plain Full Refresh instead of a first one.
    main->setMode (3);
    EXPECT_EQ (main->setup.status, "Ready");
    EXPECT_FALSE (main->setup.needsFirstRefresh);
    EXPECT_EQ (main->setup.fullRefreshButton.getButtonText(), "Full Refresh");
}

TEST_F (ControllerTest, AFreshModelHasAnUntitledSetWithAnIdAndNoGraphYet)
{
    start();
    EXPECT_EQ (model->project.name, "Untitled set");
    EXPECT_EQ (model->project.origin, "vesk-rack");
    // Only the id's length is checked, not its content.
    EXPECT_EQ (model->project.project_id.size(), 36u);
    EXPECT_EQ (model->engine.current, nullptr);
    EXPECT_NE (model->engine.master, nullptr);
    // Commands point at the project's own rack, so an edit through them changes the rack the
    // project holds.
    EXPECT_EQ (model->commands.rack, &model->project.rack);
}

TEST_F (MainComponentTest, SlotTitleNamesTheSlotOrItsEmptinessAndTheTwoDigitTrack)
{
    struct Case
    {
        const char* what;
        int track;
        // Changes the track before it is selected; a track left untouched has an empty voice
        // selected.
        std::function<void (vesk::core::Track&)> shape;
        juce::String expected;
    };
    // The track index is zero-based and the title shows it one-based with two digits: 0 gives
    // "01", 11 gives "12". The effect index is shown one-based too: index 2 gives "FX 3". A voice
    // whose name is empty reads the same as an empty voice.
    const std::vector<Case> cases {
        { "empty voice on track 1", 0, [] (auto&) {}, "Voice" + dash + trackSeparator + "01" },
        { "missing third effect on track 12", 11, [] (auto& t) { t.selected_slot = { SlotKind::Fx, 2 }; },
          "FX 3" + dash + trackSeparator + "12" },
        { "named voice on track 16", 15, [] (auto& t) { t.voice = namedSlot (SlotKind::Voice, "Juno Pad"); },
          "Juno Pad" + trackSeparator + "16" },
        { "voice with an empty name", 3, [] (auto& t) { t.voice = namedSlot (SlotKind::Voice, ""); },
          "Voice" + dash + trackSeparator + "04" },
        { "named effect", 4,
          [] (auto& t)
          {
              // The second effect's name passes through fromUTF8 and back to std::string, so its
              // non-ASCII bytes must reach the title unchanged.
              t.fx = { namedSlot (SlotKind::Fx, "Delay"), namedSlot (SlotKind::Fx, juce::String::fromUTF8 ("R\xc3\xa9verb").toStdString()) };
              // Index 1 selects the second effect, so the title must name it and not the first.
              t.selected_slot = { SlotKind::Fx, 1 };
          },
          juce::String::fromUTF8 ("R\xc3\xa9verb") + trackSeparator + "05" },
    };

    // Each case changes a different track, so cases run in order on one controller without
    // affecting each other.
    for (const auto& c : cases)
    {
        // The shape goes in before the selection, because selecting the track is what redraws both
        // titles.
        c.shape (rack().track (c.track));
        main->perform.onSelectTrack (c.track);
        EXPECT_EQ (main->perform.titleLabel.getText(), c.expected) << c.what;
        EXPECT_EQ (main->edit.titleLabel.getText(), c.expected) << c.what;
        // Selecting a track also routes MIDI input to it: the engine's target equals the
        // zero-based index.
        EXPECT_EQ (model->engine.master->midiTargetTrack.load(), c.track) << c.what;
    }
}

TEST_F (MainComponentTest, KnobsChangeTheirOwnSlotWithoutRedrawing)
{
    auto& track = rack().track (0);
    track.voice = namedSlot (SlotKind::Voice, "Synth");
    // The voice was set on the model directly, so the views are refreshed by hand before any knob
    // is turned.
    main->refreshTrackViews();

    // Without effects the FX page has nothing to change.
    main->perform.onFxParameter ("p0", 0.5f);
    // With no effects, an FX knob writes nowhere; in particular it does not fall back to the
    // voice.
    EXPECT_TRUE (track.voice->parameters.empty());

    track.fx = { namedSlot (SlotKind::Fx, "Delay"), namedSlot (SlotKind::Fx, "Reverb") };
    // Kept to prove later that "stale" differs from the real title, so an unchanged label really
    // shows that no redraw happened.
    const auto titleBefore = main->perform.titleLabel.getText();

    // Voice selected: the FX page is the first effect's.
    main->perform.onFxParameter ("p1", 0.25f);
    // With the voice selected, the FX page targets fx[0], and fx[1] stays untouched.
    EXPECT_EQ (track.fx[0].parameters.at ("p1"), 0.25f);
    EXPECT_TRUE (track.fx[1].parameters.empty());

    main->perform.onVoiceParameter ("p2", 0.75f);
    EXPECT_EQ (track.voice->parameters.at ("p2"), 0.75f);

    // An effect selected: the FX page and the Edit screen both change that effect.
    main->perform.onSelectFx (1);
    // After selecting the effect at index 1, both the FX page and the Edit screen write into
    // fx[1].
    main->perform.onFxParameter ("p3", 0.125f);
    main->edit.onParameterChanged ("p4", 0.875f);
    EXPECT_EQ (track.fx[1].parameters.at ("p3"), 0.125f);
    EXPECT_EQ (track.fx[1].parameters.at ("p4"), 0.875f);
    EXPECT_EQ (track.fx[0].parameters.count ("p4"), 0u);

    // No refresh after a knob: the title still names the slot selected before the last refresh.
    main->perform.titleLabel.setText ("stale", juce::dontSendNotification);
    main->perform.onVoiceParameter ("p2", 0.1f);
    EXPECT_EQ (main->perform.titleLabel.getText(), "stale");
    EXPECT_NE (titleBefore, "stale");
}

TEST_F (MainComponentTest, MuteAndSoloReachTheEngineForTheSelectedTrack)
{
    main->perform.onSelectTrack (5);
    main->perform.onToggleMute();
    EXPECT_TRUE (rack().track (5).muted);
    // Mutes occupy the upper 32 bits: track 5 sets bit 37, which is (1 << 5) << 32.
    EXPECT_EQ (model->engine.master->muteSoloMask.load(), (std::uint64_t { 1 } << 5) << 32);

    main->perform.onToggleSolo();
    EXPECT_TRUE (rack().track (5).soloed);
    // Solos occupy the lower 32 bits: track 5 adds 1 << 5, which is 32, alongside the mute bit
    // that is still set.
    EXPECT_EQ (model->engine.master->muteSoloMask.load(), ((std::uint64_t { 1 } << 5) << 32) | (1u << 5));
}

TEST_F (MainComponentTest, ModesShowOneScreenAndHighlightOnlyPerformAndSetup)
{
    struct Case
    {
        std::function<void()> action;
        int mode;
        juce::Component* screen;
        int railActive;
    };
    // The vector holds copies of the callbacks, taken when it is built; each copy still acts on
    // the same main.
    const std::vector<Case> cases {
        { main->rail.onPerform, 0, &main->perform, 0 },
        { main->rail.onBrowse, 1, &main->presets, 1 },
        { main->rail.onEdit, 2, &main->edit, 2 },
        { main->rail.onSetup, 3, &main->setup, 3 },
        { main->presets.onBack, 0, &main->perform, 0 },
    };
    // The index goes into each failure message, so a failing case can be identified.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        cases[i].action();
        EXPECT_EQ (main->mode, cases[i].mode) << i;
        EXPECT_EQ (shownScreen (*main), cases[i].screen) << i;
        EXPECT_EQ (main->rail.active, cases[i].railActive) << i;
        EXPECT_TRUE (main->rail.isVisible()) << i;
    }

    // Mode 7 is outside 0 to 3: every screen is hidden and neither Perform nor Setup is shown as a
    // fallback.
    main->setMode (7);
    EXPECT_EQ (shownScreen (*main), nullptr);
    EXPECT_FALSE (main->perform.isVisible() || main->setup.isVisible());
}

TEST_F (MainComponentTest, BrowseOpensOnThePresetsWithTheKindAndTheTabsSwitchBrowsers)
{
    main->presets.onShowPlugins();
    EXPECT_FALSE (main->presets.isVisible()); // only in Browse mode

    // Entering Browse from the rail shows the presets tab first.
    main->rail.onBrowse();
    main->presets.onShowPlugins();
    EXPECT_EQ (shownScreen (*main), &main->plugins);
    main->plugins.onShowPresets();
    EXPECT_EQ (shownScreen (*main), &main->presets);
    main->presets.onShowPlugins();

    // The add-effect chip: voice selected first, then the presets filtered to effects.
    auto& track = rack().track (0);
    track.fx = { namedSlot (SlotKind::Fx, "Delay") };
    main->perform.onSelectFx (0);
    main->perform.onAddFx();
    EXPECT_EQ (track.selected_slot, (SlotRef { SlotKind::Voice, 0 }));
    EXPECT_EQ (shownScreen (*main), &main->presets);
    // Both browsers receive the effect filter, so switching tabs keeps it.
    EXPECT_EQ (main->presets.kindFilter, "fx");
    EXPECT_EQ (main->plugins.kindFilter, "fx");

    // The rail's Browse drops the filter and the plug-in tab.
    main->presets.onShowPlugins();
    main->rail.onBrowse();
    EXPECT_EQ (shownScreen (*main), &main->presets);
    EXPECT_EQ (main->presets.kindFilter, "");
    EXPECT_EQ (main->plugins.kindFilter, "");

    // Back from the plug-in tab returns to Perform, just as Back from the presets does.
    main->plugins.onBack();
    EXPECT_EQ (main->mode, 0);
}

TEST_F (MainComponentTest, SetPanelListsSavedSetsByNameAndAnyModeChangeClosesIt)
{
    // Saved sets are folders ending in .veskrack; the expected order puts "A" before "a", which
    // comes before "b".
    for (const auto* name : { "b", "A", "a" })
        std::filesystem::create_directories (home.library / "sets" / (std::string (name) + ".veskrack"));
    // A plain file without the set extension must not appear in the list.
    putFile (home.library / "sets" / "notes.txt", "not a set");

    main->rail.onSet();
    ASSERT_TRUE (main->setPanel.isVisible());
    std::vector<juce::String> names;
    for (const auto& set : main->setPanel.sets)
        names.push_back (set.name);
    EXPECT_EQ (names, (std::vector<juce::String> { "A", "a", "b" }));
    EXPECT_EQ (main->setPanel.title, "Untitled set");

    main->rail.onEdit();
    EXPECT_FALSE (main->setPanel.isVisible());

    // Even with the sets folder gone entirely, the panel opens with an empty list.
    std::filesystem::remove_all (home.library / "sets");
    main->showSetPanel();
    EXPECT_TRUE (main->setPanel.sets.empty());
}

TEST_F (MainComponentTest, SourcePickerOffersTheSelectedTrackAndHidesBeforeItsAction)
{
    main->perform.onSelectTrack (6);
    main->perform.onAddSource();
    ASSERT_TRUE (main->sourcePicker.isVisible());
    // Track index 6 is shown one-based as 7.
    EXPECT_EQ (main->sourcePicker.trackNumber, 7);

    main->sourcePicker.onCancel();
    EXPECT_FALSE (main->sourcePicker.isVisible());

    main->perform.onAddSource();
    main->sourcePicker.onBrowse();
    EXPECT_FALSE (main->sourcePicker.isVisible());
    EXPECT_EQ (shownScreen (*main), &main->presets);
    // Browsing from the picker filters the presets to instruments.
    EXPECT_EQ (main->presets.kindFilter, "instrument");

    main->perform.onAddSource();
    main->sourcePicker.onOpenSetup();
    EXPECT_FALSE (main->sourcePicker.isVisible());
    EXPECT_EQ (main->mode, 3);

    main->perform.onAddSource();
    // A mode change from the rail also closes the picker, as it closes the set panel.
    main->rail.onPerform();
    EXPECT_FALSE (main->sourcePicker.isVisible());
}

TEST_F (MainComponentTest, APresetLoadThatLeavesNoPluginKeepsTheBrowserOpen)
{
    main->rail.onBrowse();
    // Empty arguments load no plug-in, so the controller stays in Browse (mode 1).
    main->presets.onLoadPreset ({}, {}, {});
    EXPECT_EQ (main->mode, 1);
}

TEST_F (MainComponentTest, ShortcutsMatchOnlyWithExactlyTheirModifiers)
{
    // Ctrl+S, Ctrl+O and Ctrl+P open choosers: their tests answer them in place of a dialog.
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        juce::KeyPress key;
        bool handled;
    };
    // Only a bare Escape is handled; an extra or missing modifier, Ctrl with F11, and Ctrl+X all
    // go unhandled.
    const std::vector<Case> cases {
        { juce::KeyPress (juce::KeyPress::escapeKey), true }, // a panic, which logs nothing
        { juce::KeyPress ('s', juce::ModifierKeys (ctrl | shift), 0), false },
        { juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress ('s'), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), false },
        { juce::KeyPress (juce::KeyPress::F11Key, ctrl, 0), false },
        { juce::KeyPress ('x', ctrl, 0), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (main->keyPressed (c.key), c.handled) << c.key.getTextDescription();
        // taken() empties the log, so each key is checked on its own.
        EXPECT_TRUE (log.taken().isEmpty()) << c.key.getTextDescription();
    }
}

TEST_F (MainComponentTest, RailTakesSeventyEightPixelsAndEverythingElseTheRest)
{
    EXPECT_EQ (main->rail.getBounds(), juce::Rectangle<int> (0, 0, 78, 680));
    for (auto* child : std::initializer_list<juce::Component*> { &main->perform, &main->presets, &main->plugins, &main->edit,
                                                                 &main->setup, &main->sourcePicker, &main->setPanel })
        EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (78, 0, 1022, 680));

    // At 60 pixels wide the rail shrinks to the full width, leaving the screens with empty bounds.
    main->setSize (60, 300);
    EXPECT_EQ (main->rail.getBounds(), juce::Rectangle<int> (0, 0, 60, 300));
    EXPECT_TRUE (main->perform.getBounds().isEmpty());

    // The overlays lie above every screen.
    const auto count = main->getNumChildComponents();
    // JUCE paints later children above earlier ones, so the set panel lies on top and the source
    // picker just below it.
    EXPECT_EQ (main->getChildComponent (count - 1), &main->setPanel);
    EXPECT_EQ (main->getChildComponent (count - 2), &main->sourcePicker);
}

TEST_F (MainComponentTest, StatusBarReadsTheEngine)
{
    auto& bar = main->perform.statusBar;
    // The assertion guards the calls below, since calling an empty std::function throws.
    ASSERT_TRUE (bar.tempo && bar.cpuUsage && bar.midiActive && bar.audioStatus);
    model->engine.setTempo (97.0);
    // Tempo is read from the engine at call time, so a change shows without a refresh.
    EXPECT_EQ (bar.tempo(), 97.0);
    EXPECT_EQ (bar.midiActive(), ! model->engine.midiInputs.isEmpty());
    EXPECT_GE (bar.cpuUsage(), 0.0);
    EXPECT_EQ (bar.audioStatus(), juce::String (model->engine.outputProblem()));
}
} // namespace
