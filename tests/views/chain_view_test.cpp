/*
 * Drives ChainView, a row of chips for a track's source, its effects, an add-effect chip and the
 * output, with built tracks and clicks found by position. The tests check chip texts, colours,
 * layout and the callbacks raised. makeTrack builds a track with an optional source, named effects
 * and a selected slot. Recorder hooks every callback, and take reads the events back in order.
 * After each set, the tests inspect the chips, the selection fields and the move and remove
 * buttons placed under the selected chip. One test rebuilds the view inside a click.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/ChainView.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

using vesk::core::SlotKind;
using viewtest::near;

namespace
{
// Voice slots get the instrument target type and every other slot gets the effect type, so a
// live-input source must be set by hand.
vesk::core::Slot makeSlot (SlotKind kind, const std::string& name, bool bypassed = false)
{
    vesk::core::Slot slot;
    slot.kind = kind;
    slot.name = name;
    slot.target_type = kind == SlotKind::Voice ? vesk::core::TargetType::VstInstrument : vesk::core::TargetType::VstFx;
    slot.bypassed = bypassed;
    return slot;
}

// Builds track 0 with an optional voice named "Test Synth" and one Fx slot per name, in order. The
// selection is stored as given, even when it points past the chain.
vesk::core::Track makeTrack (bool withVoice, std::vector<std::string> fxNames, vesk::core::SlotRef selection)
{
    vesk::core::Track track (0);
    if (withVoice)
        track.voice = makeSlot (SlotKind::Voice, "Test Synth");
    for (const auto& name : fxNames)
        track.fx.push_back (makeSlot (SlotKind::Fx, name));
    track.selected_slot = selection;
    return track;
}

// The voice is index 0; an effect index counts effects only. In these tests, effect i appears at
// chip position i + 1.
const vesk::core::SlotRef voiceRef { SlotKind::Voice, 0 };
vesk::core::SlotRef fxRef (int i) { return { SlotKind::Fx, i }; }

// Records every callback the view raises, in order.
struct Recorder
{
    explicit Recorder (ChainView& view)
    {
        view.onSelectSource = [this] { events.push_back ("selectSource"); };
        view.onAddSource = [this] { events.push_back ("addSource"); };
        view.onSelectFx = [this] (int i) { events.push_back ("selectFx " + std::to_string (i)); };
        view.onAddFx = [this] { events.push_back ("addFx"); };
        view.onToggleBypass = [this] { events.push_back ("toggleBypass"); };
        view.onMoveLeft = [this] { events.push_back ("moveLeft"); };
        view.onMoveRight = [this] { events.push_back ("moveRight"); };
        view.onRemoveFx = [this] { events.push_back ("removeFx"); };
        view.onRemoveSource = [this] { events.push_back ("removeSource"); };
    }

    // Returns the events so far and leaves the list empty, so later checks see only new events.
    std::vector<std::string> take() { return std::exchange (events, {}); }

    std::vector<std::string> events;
};

class ChainViewTest : public ::testing::Test
{
protected:
    ChainViewTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        // Most layout numbers in these tests are worked from this 900 x 60 size. The view is made
        // visible so that position-based clicks can reach its children.
        view.setBounds (0, 0, 900, 60);
        view.setVisible (true);
    }
    ~ChainViewTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::StringArray chipTexts() const
    {
        juce::StringArray texts;
        for (auto* chip : view.chips)
            texts.add (chip->getButtonText());
        return texts;
    }

    // Clicks wherever the chip is on screen, as a finger would.
    void tapChip (int index) { viewtest::clickCentreOf (view, *view.chips[index]); }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    ChainView view;
    // This must stay declared after view: members are built in declaration order, and the Recorder
    // writes into the view's callbacks when it is constructed.
    Recorder recorder { view };
};

// These read the colours stored on a chip button, so they can be compared with Palette values as
// raw ARGB.
juce::uint32 fillOf (const juce::TextButton& b) { return b.findColour (juce::TextButton::buttonColourId).getARGB(); }
juce::uint32 inkOf (const juce::TextButton& b) { return b.findColour (juce::TextButton::textColourOffId).getARGB(); }
} // namespace

TEST_F (ChainViewTest, EmptyTrackOffersToAddASource)
{
    view.set (makeTrack (false, {}, voiceRef));

    EXPECT_EQ (chipTexts(), juce::StringArray ({ "+ source", "+ FX", "out" }));
    // Selected colours on "+ source" although there is nothing to select yet.
    EXPECT_EQ (fillOf (*view.chips[0]), Palette::accent);
    EXPECT_EQ (inkOf (*view.chips[0]), Palette::background);
    // selectedPos -1 and sourceSelected false mean no real slot is selected, so no button group
    // appears even though the first chip wears the selected colours.
    EXPECT_EQ (view.selectedPos, -1);
    EXPECT_FALSE (view.sourceSelected);
    EXPECT_FALSE (view.removeButton.isVisible());
    EXPECT_FALSE (view.moveLeftButton.isVisible());

    EXPECT_EQ (fillOf (*view.chips[2]), Palette::surface);
    EXPECT_EQ (inkOf (*view.chips[2]), Palette::dimText);
    // The out chip is disabled, which is why tapping it raises nothing.
    EXPECT_FALSE (view.chips[2]->isEnabled());

    tapChip (0);
    tapChip (1);
    tapChip (2); // "out" does nothing
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "addSource", "addFx" }));
}

TEST_F (ChainViewTest, SelectedSourceShowsOnlyTheRemoveButtonUnderIt)
{
    view.set (makeTrack (true, { "Test Fx" }, voiceRef));

    EXPECT_EQ (chipTexts(), juce::StringArray ({ "Test Synth", "Test Fx", "+ FX", "out" }));
    EXPECT_EQ (fillOf (*view.chips[0]), Palette::accent);
    EXPECT_EQ (inkOf (*view.chips[0]), Palette::background);
    EXPECT_EQ (fillOf (*view.chips[1]), Palette::surface);
    EXPECT_EQ (inkOf (*view.chips[1]), Palette::text);
    EXPECT_TRUE (view.sourceSelected);
    EXPECT_EQ (view.selectedPos, 0);

    EXPECT_TRUE (view.removeButton.isVisible());
    EXPECT_FALSE (view.moveLeftButton.isVisible());
    EXPECT_FALSE (view.moveRightButton.isVisible());
    const auto chip = view.chips[0]->getBounds();
    // The lone 30 px remove button is centred under the source chip (the chip centre minus 15) at
    // y 36, just below the 36 px row, and is 22 high.
    EXPECT_EQ (view.removeButton.getBounds(),
               juce::Rectangle<int> (chip.getX() + chip.getWidth() / 2 - 15, 36, 30, 22));

    // The remove button raises removeSource, not removeFx, because the source is selected. Tapping
    // the selected source raises selectSource again, and tapping an effect raises selectFx with
    // its index among the effects.
    viewtest::clickCentreOf (view, view.removeButton);
    tapChip (0);
    tapChip (1);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "removeSource", "selectSource", "selectFx 0" }));
}

TEST_F (ChainViewTest, SmallButtonsCarryTheirSignsAndColours)
{
    struct Case
    {
        const juce::TextButton& button;
        juce::juce_wchar sign;
        juce::uint32 ink;
    };
    const Case cases[] = {
        { view.moveLeftButton, 0x2039, Palette::secondaryText }, // ‹
        { view.moveRightButton, 0x203a, Palette::secondaryText }, // ›
        { view.removeButton, 0x00d7, Palette::red },             // ×
    };
    for (const auto& c : cases)
    {
        // Tags each failure with the code point, since the three cases would otherwise fail in the
        // same way.
        SCOPED_TRACE ((int) c.sign);
        // One character, read as UTF-8 rather than as mangled bytes.
        EXPECT_EQ (c.button.getButtonText().length(), 1);
        EXPECT_EQ (c.button.getButtonText()[0], c.sign);
        EXPECT_EQ (fillOf (c.button), Palette::raised);
        EXPECT_EQ (inkOf (c.button), c.ink);
        EXPECT_FALSE (c.button.isVisible()) << "hidden until a chip is selected";
    }
}

TEST_F (ChainViewTest, MoveButtonsFollowTheSelectedEffectsPlaceInTheChain)
{
    struct Case
    {
        int selected;
        bool leftEnabled, rightEnabled;
    };
    // Effect 0 cannot move left, the last effect cannot move right, and the middle one can move
    // both ways.
    for (const auto c : { Case { 0, false, true }, Case { 1, true, true }, Case { 2, true, false } })
    {
        view.set (makeTrack (true, { "A", "B", "C" }, fxRef (c.selected)));
        SCOPED_TRACE (c.selected);

        // selectedPos counts the source chip, so effect c.selected sits at position c.selected +
        // 1.
        EXPECT_EQ (view.selectedPos, c.selected + 1);
        EXPECT_FALSE (view.sourceSelected);
        EXPECT_TRUE (view.moveLeftButton.isVisible());
        EXPECT_TRUE (view.moveRightButton.isVisible());
        EXPECT_TRUE (view.removeButton.isVisible());
        EXPECT_EQ (view.moveLeftButton.isEnabled(), c.leftEnabled);
        EXPECT_EQ (view.moveRightButton.isEnabled(), c.rightEnabled);
        EXPECT_EQ (fillOf (*view.chips[c.selected + 1]), Palette::accent);

        // Centred under the selected chip: "‹" at group x, "›" 34 further, "×" 68 further.
        const auto chip = view.chips[c.selected + 1]->getBounds();
        // Three 30 px buttons with two 4 px gaps span 98 px. The group is centred on the chip by
        // taking 49 off the chip's centre, then clamped to 0..802 so it stays inside the 900 px
        // view.
        const auto groupX = juce::jlimit (0, 900 - 98, chip.getX() + chip.getWidth() / 2 - 49);
        EXPECT_EQ (view.moveLeftButton.getBounds(), juce::Rectangle<int> (groupX, 36, 30, 22));
        EXPECT_EQ (view.moveRightButton.getBounds(), juce::Rectangle<int> (groupX + 34, 36, 30, 22));
        EXPECT_EQ (view.removeButton.getBounds(), juce::Rectangle<int> (groupX + 68, 36, 30, 22));

        viewtest::clickCentreOf (view, view.moveLeftButton);  // raises only when enabled
        viewtest::clickCentreOf (view, view.moveRightButton);
        viewtest::clickCentreOf (view, view.removeButton);
        tapChip (c.selected + 1);                    // the selected effect toggles its bypass
        tapChip (c.selected == 0 ? 2 : 1);           // another effect is selected

        // Move events appear only for enabled buttons, so the expected list is built from the
        // case; the remove, bypass and select events always follow in click order.
        std::vector<std::string> expected;
        if (c.leftEnabled)
            expected.push_back ("moveLeft");
        if (c.rightEnabled)
            expected.push_back ("moveRight");
        expected.push_back ("removeFx");
        expected.push_back ("toggleBypass");
        expected.push_back (c.selected == 0 ? "selectFx 1" : "selectFx 0");
        EXPECT_EQ (recorder.take(), expected);
    }
}

TEST_F (ChainViewTest, BypassedEffectIsGreyEvenWhileSelected)
{
    auto track = makeTrack (true, { "Delay", "Reverb" }, fxRef (0));
    // Both effects are bypassed, the selected one included, so the grey look must win over the
    // selection accent. Both stay enabled so they can still be tapped.
    track.fx[0].bypassed = true;
    track.fx[1].bypassed = true;
    view.set (track);

    for (const auto i : { 1, 2 })
    {
        EXPECT_EQ (fillOf (*view.chips[i]), Palette::surface);
        EXPECT_EQ (inkOf (*view.chips[i]), Palette::dimText);
        EXPECT_TRUE (view.chips[i]->isEnabled());
    }

    // Tapping the selected bypassed effect still toggles bypass, just as it does for an active
    // effect.
    tapChip (1);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "toggleBypass" }));
}

TEST_F (ChainViewTest, LiveInputSourceNamesItsChannels)
{
    auto track = makeTrack (true, {}, voiceRef);
    track.voice->name = "Audio input";
    track.voice->target_type = vesk::core::TargetType::AudioInput;
    // The channel text is stored in preset_name and is appended after a single space.
    track.voice->preset_name = "1/2";
    view.set (track);
    EXPECT_EQ (view.chips[0]->getButtonText(), "Audio input 1/2");

    // Without a channel text no blank is added.
    track.voice->preset_name.clear();
    view.set (track);
    EXPECT_EQ (view.chips[0]->getButtonText(), "Audio input");
    // Restored so that the next case differs from the first only in its target type.
    track.voice->preset_name = "1/2";

    // Only a live input adds its channels.
    track.voice->target_type = vesk::core::TargetType::VstInstrument;
    view.set (track);
    EXPECT_EQ (view.chips[0]->getButtonText(), "Audio input");
}

TEST_F (ChainViewTest, SelectionPastTheChainSelectsNothing)
{
    // fxRef(5) points past the two effects; the view must treat this as no selection rather than
    // reaching past its chips.
    view.set (makeTrack (true, { "A", "B" }, fxRef (5)));

    EXPECT_EQ (view.selectedPos, -1);
    for (auto* chip : view.chips)
        EXPECT_NE (fillOf (*chip), Palette::accent) << chip->getButtonText();
    EXPECT_FALSE (view.removeButton.isVisible());
    EXPECT_FALSE (view.moveLeftButton.isVisible());
    EXPECT_FALSE (view.moveRightButton.isVisible());
}

TEST_F (ChainViewTest, ChipsAreMeasuredInTheInterfaceFontAndRightAligned)
{
    const auto font = appFont (12.5f);
    const juce::String shortName ("Eq"), longName ("A Rather Long Effect Name");
    // These preconditions give the test its meaning: the short name plus 24 px of padding falls
    // under the 54 px minimum, and the long one goes over it. So one chip shows the floor and the
    // other its measured width.
    ASSERT_LT (appTextWidth (font, shortName) + 24, 54);
    ASSERT_GT (appTextWidth (font, longName) + 24, 54);

    view.set (makeTrack (true, { shortName.toStdString(), longName.toStdString() }, voiceRef));
    EXPECT_EQ (view.chips[1]->getWidth(), 54);
    EXPECT_EQ (view.chips[2]->getWidth(), appTextWidth (font, longName) + 24);

    // Row height min(60, max(30, 36)) = 36; chips 32 high, centred in it; 19 px between chips.
    for (int i = 0; i < view.chips.size(); ++i)
    {
        // Chips 32 high centred in a 36 px row start at y (36 - 32) / 2 = 2.
        EXPECT_EQ (view.chips[i]->getY(), 2);
        EXPECT_EQ (view.chips[i]->getHeight(), 32);
        if (i > 0)
        {
            EXPECT_EQ (view.chips[i]->getX(), view.chips[i - 1]->getRight() + 19);
        }
    }
    // The chain is right-aligned, so the last chip, out, ends at the view's right edge of 900.
    EXPECT_EQ (view.chips.getLast()->getRight(), 900);

    // Too wide for the view: starts at the left edge and runs past the right one.
    view.setSize (200, 60);
    // When the chain is wider than the 200 px view it is anchored at the left instead, so it
    // overflows past the right edge rather than starting at a negative x.
    EXPECT_EQ (view.chips[0]->getX(), 0);
    EXPECT_GT (view.chips.getLast()->getRight(), 200);
}

TEST_F (ChainViewTest, ButtonGroupStaysInsideTheView)
{
    view.set (makeTrack (false, { "Left", "Right" }, fxRef (1)));
    // Narrower than the row: the chain starts at x 0 and the selected chip runs past the right edge,
    // so the group is kept to the view width - 98.
    view.setSize (view.chips[0]->getWidth() + view.chips[1]->getWidth() + 2 * 19 + 20, 60);
    ASSERT_EQ (view.chips[0]->getX(), 0);
    EXPECT_EQ (view.moveLeftButton.getX(), view.getWidth() - 98);
    EXPECT_EQ (view.removeButton.getRight(), view.getWidth());

    // "×" alone under the source in a view narrower than the button: held at x 0.
    view.set (makeTrack (true, {}, voiceRef));
    view.setSize (20, 60);
    EXPECT_TRUE (view.removeButton.isVisible());
    EXPECT_EQ (view.removeButton.getX(), 0);
}

TEST_F (ChainViewTest, EmptyCallbacksAreSkipped)
{
    ChainView bare;
    bare.setBounds (0, 0, 900, 60);
    bare.set (makeTrack (true, { "A", "B" }, fxRef (1)));
    for (int i = 0; i < bare.chips.size(); ++i)
        viewtest::clickCentreOf (bare, *bare.chips[i]);
    viewtest::clickCentreOf (bare, bare.moveLeftButton);
    viewtest::clickCentreOf (bare, bare.removeButton);
    // Reaching this point shows that the clicks returned without error; with no callbacks set
    // there is nothing else to observe.
    SUCCEED();
}

TEST_F (ChainViewTest, ChipWhoseClickRebuildsTheViewIsNotTouchedAfterwards)
{
    // The owner answers each tap by pushing the new model back in, which deletes every chip, the
    // tapped one included, while its click is still on the stack. Run under AddressSanitizer this
    // fails on any use of the deleted chip.
    auto track = makeTrack (true, { "A", "B", "C" }, fxRef (0));
    view.set (track);

    // Each handler changes the test's own copy of the track and pushes it back with set, as an
    // owner would. So every tap below rebuilds the chips during its own click.
    view.onSelectFx = [&] (int i)
    {
        track.selected_slot = fxRef (i);
        view.set (track);
    };
    view.onToggleBypass = [&]
    {
        auto& fx = track.fx[(size_t) track.selected_slot.fx_index];
        fx.bypassed = ! fx.bypassed;
        view.set (track);
    };
    view.onRemoveFx = [&]
    {
        track.fx.erase (track.fx.begin() + track.selected_slot.fx_index);
        track.selected_slot = voiceRef;
        view.set (track);
    };
    view.onSelectSource = [&]
    {
        track.selected_slot = voiceRef;
        view.set (track);
    };

    // Chip 3 is effect 2: the first tap selects it, and the second toggles its bypass because it
    // is now selected.
    tapChip (3);
    EXPECT_EQ (view.selectedPos, 3);
    tapChip (3);
    EXPECT_TRUE (track.fx[2].bypassed);
    EXPECT_EQ (inkOf (*view.chips[3]), Palette::dimText);
    // Removing effect 2 leaves two effects and moves the selection to the source.
    viewtest::clickCentreOf (view, view.removeButton);
    EXPECT_EQ (track.fx.size(), 2u);
    EXPECT_TRUE (view.sourceSelected);
    tapChip (0);
    // The source, two effects, the add-effect chip and out make five chips.
    EXPECT_EQ (view.chips.size(), 5);
}

TEST_F (ChainViewTest, PaintsChevronsBetweenChipsAndTheSelectedChipInTheAccent)
{
    view.set (makeTrack (true, { "Delay" }, fxRef (0)));
    // Painted over the background colour, so any pixel that differs from it counts as ink, faint
    // anti-aliased chevron pixels included.
    const auto image = viewtest::paintToImage (view, juce::Colour (Palette::background));

    auto inkIn = [&] (juce::Rectangle<int> area)
    {
        auto count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != juce::Colour (Palette::background))
                    ++count;
        return count;
    };

    for (int i = 0; i + 1 < view.chips.size(); ++i)
    {
        // The 19 px gap after each chip, across the 36 px row, must hold ink; the loop stops
        // before the last chip.
        const auto gap = juce::Rectangle<int> (view.chips[i]->getRight(), 0, 19, 36);
        EXPECT_GT (inkIn (gap), 0) << "gap after chip " << i;
    }
    // Nothing after "out", which ends at the right edge; nothing in the row left of the chain.
    EXPECT_EQ (inkIn ({ 0, 0, view.chips[0]->getX(), 36 }), 0);

    const auto selected = view.chips[1]->getBounds();
    // Sampling 6 px in from the chip's left edge at mid-height reads the chip fill clear of its
    // text.
    EXPECT_TRUE (near (image.getPixelAt (selected.getX() + 6, selected.getCentreY()), juce::Colour (Palette::accent)));
    const auto other = view.chips[0]->getBounds();
    EXPECT_TRUE (near (image.getPixelAt (other.getX() + 6, other.getCentreY()), juce::Colour (Palette::surface)));
}

TEST_F (ChainViewTest, TinyViewsLayOutWithoutNegativeSizes)
{
    view.set (makeTrack (true, { "A" }, fxRef (0)));
    // The sizes are zero, short and wide, and narrow and tall; each layout must keep every chip's
    // size and y at zero or above.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (40, 10), juce::Point<int> (10, 30) })
    {
        view.setSize (size.x, size.y);
        for (auto* chip : view.chips)
        {
            EXPECT_GE (chip->getWidth(), 0);
            EXPECT_GE (chip->getHeight(), 0);
            EXPECT_GE (chip->getY(), 0);
        }
        if (size.y == 0)
        {
            EXPECT_FALSE (view.removeButton.isVisible()); // a chip of no height shows no buttons
        }
    }
}
