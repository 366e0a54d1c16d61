/*
 * Tests PerformView, the perform screen: a status strip, a grid of sixteen track cards and a slot
 * panel. The slot panel holds a header, an effect chain and two knob pages, one for the voice and
 * one for the effects. Each test fills a Rack and passes it, with a Shown description of the
 * selection, through the fixture's show helper. It then checks layout, text, colours or painted
 * pixels. Presses and drags are sent to the view itself so hit testing finds the child, and
 * recordEveryCallback logs each callback into raised, so a single string identifies what fired.
 */
#include "app/vesk-rack-app/views/PerformView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "tests/views/KnobDrag.h"
#include "tests/views/PerformFixture.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace performtest;
using vesk::core::Rack;
using vesk::core::SlotKind;
using vesk::core::SlotRef;

// The colours the view is expected to use for the accent, the secondary text and the mute state.
const juce::Colour accent (0xfff08a6e);
const juce::Colour secondary (0xff9298a2);
const juce::Colour red (0xffd06a5a);

class PerformViewTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    PerformView view;
    Rack rack;
    std::vector<std::string> raised;

    void SetUp() override
    {
        view.setBounds (0, 0, 1100, 680);
        view.setVisible (true);

        // Only tracks 0 and 1 hold voices. Track 0 also has three effects, which later tests see
        // as chips.
        rack.track (0).voice = voice ("Juno", "Warm Pad");
        rack.track (0).fx = { effect ("Delay"), effect ("Reverb"), effect ("Chorus") };
        rack.track (1).voice = voice ("Bass", "Sub");
    }

    void recordEveryCallback()
    {
        // record makes a callback that appends a fixed label. Callbacks that take arguments append
        // the argument too, so the index or id that reaches them can be checked.
        auto record = [this] (std::string what) { return [this, what] { raised.push_back (what); }; };
        view.onSelectTrack = [this] (int track) { raised.push_back ("track " + std::to_string (track)); };
        view.onSelectSource = record ("select source");
        view.onAddSource = record ("add source");
        view.onSelectFx = [this] (int fx) { raised.push_back ("select fx " + std::to_string (fx)); };
        view.onAddFx = record ("add fx");
        view.onToggleBypass = record ("bypass");
        view.onToggleMute = record ("mute");
        view.onToggleSolo = record ("solo");
        view.onMoveFxLeft = record ("left");
        view.onMoveFxRight = record ("right");
        view.onRemoveFx = record ("remove fx");
        view.onRemoveSource = record ("remove source");
        view.onOpenEditor = record ("editor");
        view.onVoiceParameter = [this] (const std::string& id, float) { raised.push_back ("voice " + id); };
        view.onFxParameter = [this] (const std::string& id, float) { raised.push_back ("fx " + id); };
    }

    std::string click (juce::Component& c)
    {
        raised.clear();
        // click clears raised first and returns the last report, or "nothing" when no callback
        // fired.
        viewtest::clickCentreOf (view, c);
        return raised.empty() ? std::string ("nothing") : raised.back();
    }

    std::string turn (juce::Slider& knob)
    {
        raised.clear();
        // The 20 px drag starts at the knob's centre in view coordinates.
        knobtest::dragAt (view, knobtest::centreIn (view, knob), 20.0f);
        return raised.empty() ? std::string ("nothing") : raised.back();
    }

    juce::Image paint() { return viewtest::paintToImage (view); }
};
} // namespace

TEST_F (PerformViewTest, BeforeTheFirstRefreshSixteenBlankCardsAlreadyReportPresses)
{
    ASSERT_EQ (view.cards.size(), 16);
    // Before any refresh every card still holds index 0.
    for (auto* card : view.cards)
        EXPECT_EQ (card->index, 0);
    EXPECT_FALSE (view.openEditorButton.isVisible());
    EXPECT_FALSE (view.voiceEmpty.isVisible());
    EXPECT_FALSE (view.fxEmpty.isVisible());
    EXPECT_TRUE (view.voiceHeader.getText().isEmpty());
    EXPECT_TRUE (view.fxHeader.getText().isEmpty());
    EXPECT_EQ (view.voicePage.knobs.size() + view.fxPage.knobs.size(), 0);
    EXPECT_EQ (view.openEditorButton.getButtonText(), "Open editor");
    EXPECT_EQ (view.muteButton.getButtonText(), "M");
    EXPECT_EQ (view.soloButton.getButtonText(), "S");

    recordEveryCallback();
    // Yet a press on the sixth card reports track 5, so the reported track follows the card's
    // place in the grid and not its index field.
    EXPECT_EQ (click (*view.cards[5]), "track 5");
}

TEST_F (PerformViewTest, StatusSourcesReachTheStrip)
{
    view.setStatusSources ([] { return 0.42; }, [] { return true; }, [] { return 98.5; });
    view.statusBar.timerCallback();

    // The CPU source gives a fraction: 0.42 shows as 42 percent.
    EXPECT_EQ (view.statusBar.cpuPercent, 42);
    EXPECT_TRUE (view.statusBar.midiLit);
    EXPECT_EQ (view.statusBar.bpm, 98.5);
}

TEST_F (PerformViewTest, LayoutOfStripGridAndSlotPanel)
{
    show (view, rack, {});

    // The strip is inset 16 px from each side of the 1100 px view: 1100 - 32 = 1068.
    EXPECT_EQ (view.statusBar.getBounds(), juce::Rectangle<int> (16, 4, 1068, 34));
    // A 1076 px grid area: 134 px columns, and two 72 px rows in the full 152 px.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (view.cards[i]->getBounds(), juce::Rectangle<int> (12 + (i % 8) * 134, 46 + (i / 8) * 72, 134, 72)) << i;

    // The slot panel starts at y 200, 2 px below the grid, which ends at 46 + 152 = 198. It runs
    // to 6 px above the bottom: 680 - 200 - 6 = 474.
    EXPECT_EQ (view.slotPanel, juce::Rectangle<int> (12, 200, 1076, 474));
    // The inner panel starts 14 px in and 12 px down from the slot panel, at (26, 212); the badge
    // sits 2 px inside its 46 px column.
    EXPECT_EQ (view.badge, juce::Rectangle<int> (26 + 2, 212 + 2, 42, 42));
    EXPECT_EQ (view.muteButton.getY(), 222);
    // Only the button's y and size are fixed here; its x depends on the header layout tested
    // below.
    EXPECT_EQ (view.openEditorButton.getBounds().withX (0), juce::Rectangle<int> (0, 221, 98, 28));

    // Below the 60 px header and an 8 px gap, 382 px split into halves of 191.
    EXPECT_EQ (view.voiceHeader.getBounds(), juce::Rectangle<int> (30, 280, 1040, 18));
    // The page is 4 px wider than its header on each side and 191 - 18 = 173 px high.
    EXPECT_EQ (view.voicePage.getBounds(), juce::Rectangle<int> (26, 298, 1048, 173));
    EXPECT_EQ (view.fxHeader.getBounds(), juce::Rectangle<int> (30, 471, 1040, 18));
    EXPECT_EQ (view.fxPage.getBounds(), juce::Rectangle<int> (26, 489, 1048, 173));
    // The effects hint covers the same area as the effects page it stands in for.
    EXPECT_EQ (view.fxEmpty.getBounds(), view.fxPage.getBounds());
}

TEST_F (PerformViewTest, CardsShowTheirTracksAndWhoIsSilenced)
{
    rack.track (5).muted = true;
    show (view, rack, { 1 });

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto& card = *view.cards[i];
        EXPECT_EQ (card.index, i);
        EXPECT_EQ (card.selected, i == 1);
        // state is 1 for the two tracks holding voices and 0 for the empty ones.
        EXPECT_EQ (card.state, i < 2 ? 1 : 0);
        EXPECT_EQ (card.silenced, i == 5) << "without a solo exactly the muted tracks are silenced";
    }
    EXPECT_EQ (view.cards[0]->name, "Juno");
    EXPECT_EQ (view.cards[0]->subtitle, "Warm Pad");
    EXPECT_TRUE (view.cards[2]->name.isEmpty());

    rack.track (3).soloed = true;
    show (view, rack, { 1 });
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (view.cards[i]->silenced, i != 3) << i;
    EXPECT_TRUE (view.cards[3]->soloed);
    // Card 5 still shows its mute flag even though its silencing now comes from the solo.
    EXPECT_TRUE (view.cards[5]->muted);

    rack.track (3).muted = true;
    show (view, rack, { 1 });
    EXPECT_TRUE (view.cards[3]->silenced) << "a soloed track that is also muted is silenced";
}

TEST_F (PerformViewTest, NamesAreReadAsUtf8)
{
    rack.track (2).voice = voice (u8"Cr\u00e8me \u2605", u8"D\u00e9j\u00e0");
    show (view, rack, {});

    EXPECT_EQ (view.cards[2]->name, juce::String::fromUTF8 (u8"Cr\u00e8me \u2605"));
    EXPECT_EQ (view.cards[2]->subtitle, juce::String::fromUTF8 (u8"D\u00e9j\u00e0"));
}

TEST_F (PerformViewTest, MuteAndSoloButtonsShowTheSelectedTrack)
{
    show (view, rack, {});
    // With the default Shown the buttons follow track 0; neither flag is set, so both use the
    // secondary colour.
    EXPECT_EQ (view.muteButton.findColour (juce::TextButton::textColourOffId), secondary);
    EXPECT_EQ (view.soloButton.findColour (juce::TextButton::textColourOffId), secondary);

    rack.track (0).muted = true;
    rack.track (0).soloed = true;
    show (view, rack, {});
    // Mute on shows red, and solo on shows the accent.
    EXPECT_EQ (view.muteButton.findColour (juce::TextButton::textColourOffId), red);
    EXPECT_EQ (view.soloButton.findColour (juce::TextButton::textColourOffId), accent);
}

TEST_F (PerformViewTest, LabelsAndButtonsUseTheirFontsAndColours)
{
    show (view, rack, {});
    EXPECT_EQ (view.titleLabel.getText(), "Juno");
    EXPECT_EQ (view.titleLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (view.openEditorButton.findColour (juce::TextButton::textColourOffId), secondary);

    struct Case
    {
        const char* what;
        const juce::Label& label;
        juce::Font font;
        juce::uint32 colour;
    };
    // Each row pairs a label with the font and ARGB colour the view should give it.
    const Case cases[] = {
        { "title", view.titleLabel, appMediumFont (15.0f), 0xffeef0f4 },
        { "voice header", view.voiceHeader, appFont (11.0f), 0xfff08a6e },
        { "fx header", view.fxHeader, appFont (11.0f), 0xff9298a2 },
        { "voice hint", view.voiceEmpty, appFont (12.5f), 0xff6b7280 },
        { "fx hint", view.fxEmpty, appFont (12.5f), 0xff6b7280 },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (viewtest::sameFont (c.label.getFont(), c.font)) << c.what;
        EXPECT_EQ (c.label.findColour (juce::Label::textColourId).getARGB(), c.colour) << c.what;
    }
}

TEST_F (PerformViewTest, TheSelectedSideHeaderIsInTheAccent)
{
    show (view, rack, {});
    EXPECT_EQ (view.voiceHeader.getText(), "VOICE");
    // When an effect is present, the effects header names it after a middle dot with three spaces
    // on each side.
    EXPECT_EQ (view.fxHeader.getText(), juce::String::fromUTF8 (u8"FX   \u00b7   Delay"));
    EXPECT_EQ (view.voiceHeader.findColour (juce::Label::textColourId), accent);
    EXPECT_EQ (view.fxHeader.findColour (juce::Label::textColourId), secondary);

    Shown fx;
    fx.fxSelected = true;
    fx.hasFx = false;
    show (view, rack, fx);
    // Without an effect the header is just "FX", and the accent moves to the selected effects
    // side.
    EXPECT_EQ (view.fxHeader.getText(), "FX");
    EXPECT_EQ (view.voiceHeader.findColour (juce::Label::textColourId), secondary);
    EXPECT_EQ (view.fxHeader.findColour (juce::Label::textColourId), accent);
}

TEST_F (PerformViewTest, HintsStandInForSectionsWithNothingToShow)
{
    show (view, rack, {});
    EXPECT_TRUE (view.voicePage.isVisible());
    EXPECT_TRUE (view.fxPage.isVisible());
    EXPECT_FALSE (view.voiceEmpty.isVisible());
    EXPECT_FALSE (view.fxEmpty.isVisible());

    rack.track (4).voice = voice ("Audio input", "1/2", vesk::core::TargetType::AudioInput);
    Shown live;
    live.selectedTrack = 4;
    live.hasFx = false;
    // A live-input voice has no knobs to show, so its page gives way to a hint; the effects side
    // does the same because hasFx is false.
    show (view, rack, live);
    EXPECT_FALSE (view.voicePage.isVisible());
    EXPECT_TRUE (view.voiceEmpty.isVisible());
    EXPECT_EQ (view.voiceEmpty.getText(), juce::String::fromUTF8 (u8"Live input \u2014 no source macros yet"));
    EXPECT_FALSE (view.fxPage.isVisible());
    EXPECT_TRUE (view.fxEmpty.isVisible());
    EXPECT_EQ (view.fxEmpty.getText(), juce::String::fromUTF8 (u8"No effect \u2014 tap + FX to add one"));

    Shown none;
    none.selectedTrack = 7;
    none.hasVoice = false;
    none.hasFx = false;
    show (view, rack, none);
    // With no voice at all, the hint asks for a source instead.
    EXPECT_EQ (view.voiceEmpty.getText(), juce::String::fromUTF8 (u8"No source \u2014 tap + source to add one"));
    EXPECT_EQ (view.voiceEmpty.findColour (juce::Label::textColourId), juce::Colour (0xff6b7280));
    EXPECT_EQ (view.voiceEmpty.getJustificationType(), juce::Justification::centred);
}

TEST_F (PerformViewTest, PagesHoldAtMostEightKnobsShowingTheDescriptorDefaults)
{
    Shown s;
    s.voiceParams = descriptors ({ "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l" });
    s.fxParams = descriptors ({ "Gain", "Mix", "Trim", "Tone", "Width", "Pre", "Time", "Feedback", "Duck" });
    show (view, rack, s);

    // Only the first eight descriptors become knobs: knob 7 is "h", and "i" to "l" are dropped.
    ASSERT_EQ (view.voicePage.knobs.size(), 8);
    EXPECT_EQ (view.voicePage.knobs[7]->label.getText(), "h");
    // The knobs show their descriptors' defaults: 0.3 for voice knob 3 and 0.2 for effects knob 2.
    EXPECT_NEAR (view.voicePage.knobs[3]->slider.getValue(), 0.3, 1e-6);
    ASSERT_EQ (view.fxPage.knobs.size(), 8);
    EXPECT_EQ (view.fxPage.knobs[7]->label.getText(), "Feedback");
    EXPECT_NEAR (view.fxPage.knobs[2]->slider.getValue(), 0.2, 1e-6);
    // Eight knobs fit the one row of the eight-column grid.
    EXPECT_EQ (view.fxPage.knobs[7]->label.getY(), view.fxPage.knobs[0]->label.getY());

    // A hidden page keeps its last knobs until it is shown and filled again.
    s.hasVoice = false;
    s.voiceParams = descriptors ({ "x" });
    show (view, rack, s);
    EXPECT_FALSE (view.voicePage.isVisible());
    // The hidden page is not rebuilt: it still holds eight knobs, not one.
    EXPECT_EQ (view.voicePage.knobs.size(), 8);
}

TEST_F (PerformViewTest, TheChainStartsAfterTheLastHeaderColumn)
{
    Shown s;
    s.slotTitle = "Ab";
    s.slotHasInstance = false;
    show (view, rack, s);

    // Inner panel from x 26: badge 46, gap 12, title 60 (its minimum), gap 8, "M" 30, gap 3, "S" 30.
    EXPECT_EQ (view.titleLabel.getBounds(), juce::Rectangle<int> (84, 212, 60, 46));
    // The buttons sit 1 px inside their 30 px columns and 10 px below the header top. M's column
    // starts at 152, giving 153, and S's at 185, giving 186.
    EXPECT_EQ (view.muteButton.getBounds(), juce::Rectangle<int> (153, 222, 28, 26));
    EXPECT_EQ (view.soloButton.getBounds(), juce::Rectangle<int> (186, 222, 28, 26));
    // The chain starts where the S column ends (185 + 30 = 215) and runs to the inner panel's
    // right edge, 26 + 1048 = 1074.
    EXPECT_EQ (view.chain.getBounds(), juce::Rectangle<int> (215, 212, 1074 - 215, 60));
    // With no instance there is no badge letter and no editor button.
    EXPECT_TRUE (view.badgeLetter.isEmpty());
    EXPECT_FALSE (view.openEditorButton.isVisible());

    s.slotTitle = "juno";
    s.slotHasInstance = true;
    show (view, rack, s);
    // The badge letter is the title's first letter, upper-cased.
    EXPECT_EQ (view.badgeLetter, "J");
    EXPECT_TRUE (view.openEditorButton.isVisible());
    EXPECT_EQ (view.openEditorButton.getBounds(), juce::Rectangle<int> (225, 221, 98, 28));
    // The editor button takes a 10 px gap plus its 98 px width, and the chain starts right after
    // it.
    EXPECT_EQ (view.chain.getX(), 215 + 10 + 98);
}

TEST_F (PerformViewTest, TheTitleColumnFitsItsTextWithinLimits)
{
    // 510 px wide: the header leaves 400 px after the badge column and its gap.
    view.setSize (510, 680);
    Shown s;
    s.slotTitle = "An extremely long slot title that cannot possibly fit in the header of this panel";
    // Guards the premise: this title must be wider than the 250 px cap, counting the 6 px the view
    // adds.
    ASSERT_GT (appTextWidth (appMediumFont (15.0f), s.slotTitle) + 6, 250);
    show (view, rack, s);
    // The column is capped at 250 px.
    EXPECT_EQ (view.titleLabel.getWidth(), 250);

    s.slotTitle = "Pad";
    show (view, rack, s);
    const int natural = appTextWidth (appMediumFont (15.0f), "Pad") + 6;
    // A short title still gets at least 60 px.
    EXPECT_EQ (view.titleLabel.getWidth(), std::max (60, natural));

    s.slotTitle = "Juno Sixty Pad";
    show (view, rack, s);
    // Between the two limits, the column is the text width plus 6.
    EXPECT_EQ (view.titleLabel.getWidth(), appTextWidth (appMediumFont (15.0f), s.slotTitle) + 6);
}

TEST_F (PerformViewTest, EveryTapAndKnobReachesItsCallback)
{
    recordEveryCallback();
    Shown s;
    s.fxSelected = true;
    // Reverb, the second effect, is the selected slot.
    rack.track (0).selected_slot = SlotRef { SlotKind::Fx, 1 };
    show (view, rack, s);

    // Chips: Juno, Delay, Reverb (selected), Chorus, "+ FX", "out".
    auto& chips = view.chain.chips;
    ASSERT_EQ (chips.size(), 6);
    EXPECT_EQ (click (*chips[0]), "select source");
    EXPECT_EQ (click (*chips[1]), "select fx 0");
    EXPECT_EQ (click (*chips[3]), "select fx 2");
    // Tapping the chip that is already selected toggles its bypass instead of selecting it again.
    EXPECT_EQ (click (*chips[2]), "bypass");
    EXPECT_EQ (click (*chips[4]), "add fx");
    // The "out" chip reaches no callback.
    EXPECT_EQ (click (*chips[5]), "nothing");
    EXPECT_EQ (click (view.chain.moveLeftButton), "left");
    EXPECT_EQ (click (view.chain.moveRightButton), "right");
    EXPECT_EQ (click (view.chain.removeButton), "remove fx");
    EXPECT_EQ (click (view.muteButton), "mute");
    EXPECT_EQ (click (view.soloButton), "solo");
    EXPECT_EQ (click (view.openEditorButton), "editor");
    EXPECT_EQ (click (*view.cards[13]), "track 13");
    EXPECT_EQ (turn (view.voicePage.knobs[2]->slider), "voice p2");
    EXPECT_EQ (turn (view.fxPage.knobs[1]->slider), "fx p1");

    rack.track (0).selected_slot = SlotRef { SlotKind::Voice, 0 };
    show (view, rack, {});
    // With the voice slot selected, the same remove button removes the source.
    EXPECT_EQ (click (view.chain.removeButton), "remove source");

    Shown empty;
    empty.selectedTrack = 9;
    empty.hasVoice = false;
    empty.slotHasInstance = false;
    show (view, rack, empty);
    // An empty track's first chip offers to add a source.
    EXPECT_EQ (view.chain.chips[0]->getButtonText(), "+ source");
    EXPECT_EQ (click (*view.chain.chips[0]), "add source");
}

TEST_F (PerformViewTest, UnsetCallbacksAreSkipped)
{
    rack.track (0).selected_slot = SlotRef { SlotKind::Fx, 0 };
    show (view, rack, {});

    // No callbacks are set here, so each tap and turn must pass without a report and without
    // failing.
    for (auto* c : std::initializer_list<juce::Component*> { view.chain.chips[0], view.chain.chips[1], view.chain.chips[4],
                                                             &view.chain.removeButton, &view.muteButton, &view.soloButton,
                                                             &view.openEditorButton, view.cards[3] })
        click (*c);
    turn (view.voicePage.knobs[0]->slider);
    turn (view.fxPage.knobs[0]->slider);

    EXPECT_TRUE (raised.empty());
}

TEST_F (PerformViewTest, AKnobTurnNeverRefreshesTheView)
{
    view.onVoiceParameter = [this] (const std::string& id, float) { raised.push_back (id); };
    show (view, rack, {});
    std::vector<ParameterKnob*> voiceKnobs (view.voicePage.knobs.begin(), view.voicePage.knobs.end());
    auto* firstChip = view.chain.chips[0];

    turn (*&view.voicePage.knobs[1]->slider);

    // The knob pointers and the first chip are unchanged, so the turn reached its callback without
    // a refresh.
    EXPECT_EQ (std::vector<ParameterKnob*> (view.voicePage.knobs.begin(), view.voicePage.knobs.end()), voiceKnobs);
    EXPECT_EQ (view.chain.chips[0], firstChip);
}

// A controller that refreshes on a knob turn rebuilds the page under the turning knob; run under
// AddressSanitizer this catches any use of the deleted knob after its callback.
TEST_F (PerformViewTest, AKnobTurnThatRefreshesTheViewLeavesTheTurnedKnobWhole)
{
    int refreshes = 0;
    view.onVoiceParameter = [this, &refreshes] (const std::string&, float)
    {
        ++refreshes;
        show (view, rack, {});
    };
    // The same handler serves both pages, so a turn on either page refreshes the view.
    view.onFxParameter = view.onVoiceParameter;
    show (view, rack, {});

    knobtest::dragAt (view, knobtest::centreIn (view, view.voicePage.knobs[0]->slider), 30.0f);
    knobtest::dragAt (view, knobtest::centreIn (view, view.fxPage.knobs[1]->slider), 30.0f);

    EXPECT_GE (refreshes, 2);
    // After both refreshes, the default Shown still gives three voice knobs and two effect knobs.
    EXPECT_EQ (view.voicePage.knobs.size(), 3);
    EXPECT_EQ (view.fxPage.knobs.size(), 2);
}

TEST_F (PerformViewTest, ATrackOutsideTheRackThrowsAfterTheCardsAreUpdated)
{
    rack.track (6).muted = true;
    Shown s;
    s.selectedTrack = 16;
    // Track 16 is past the last of the sixteen tracks, 0 to 15.
    EXPECT_THROW (show (view, rack, s), std::out_of_range);
    // The cards were updated before the throw: card 6 shows its mute and card 15 its index.
    EXPECT_TRUE (view.cards[6]->muted);
    EXPECT_EQ (view.cards[15]->index, 15);
}

TEST_F (PerformViewTest, StatusTitlePanelBadgeAndDimmedCardsArePainted)
{
    rack.track (1).muted = true;
    show (view, rack, { 0, "Evening Set" });
    // The set name given to show appears as the strip's title.
    EXPECT_EQ (view.statusBar.title, "Evening Set");

    const auto image = paint();
    // Samples inside the slot panel near its bottom, then the view background at x 5, left of the
    // panel.
    EXPECT_TRUE (viewtest::near (image.getPixelAt (600, 660), juce::Colour (0xff1b1d22))) << "slot panel";
    EXPECT_TRUE (viewtest::near (image.getPixelAt (5, 400), juce::Colour (0xff17181c))) << "outside the panel";
    EXPECT_TRUE (viewtest::near (image.getPixelAt (view.badge.getX() + 6, view.badge.getBottom() - 6), juce::Colour (0xff2b2440)));

    // Card 1 is muted and so dimmed; card 0 is selected, heard and not.
    const auto cardFill = [&] (int i) { return image.getPixelAt (view.cards[i]->getRight() - 20, view.cards[i]->getBottom() - 7); };
    // A card's fill is its base colour with the track name's colour laid over it at 22% alpha.
    const auto tinted = [] (juce::uint32 fill, const char* name)
    { return juce::Colour (fill).overlaidWith (colourForName (name).withAlpha (0.22f)); };
    // A muted card is then dimmed by the view background laid over it at 55% alpha.
    EXPECT_TRUE (viewtest::near (cardFill (1), tinted (0xff1f2126, "Bass").overlaidWith (juce::Colour (0xff17181c).withAlpha (0.55f))));
    // The selected card uses a lighter base fill than an unselected one.
    EXPECT_TRUE (viewtest::near (cardFill (0), tinted (0xff23252b, "Juno")));
    // 3 px below the selected card's top edge, the outline shows in the accent, within a tolerance
    // of 40.
    EXPECT_TRUE (viewtest::near (image.getPixelAt (view.cards[0]->getX() + 60, view.cards[0]->getY() + 3), accent, 40))
        << "selected outline";
}

TEST_F (PerformViewTest, SmallWindowsGiveNoNegativeSizes)
{
    show (view, rack, {});
    // The sizes range from empty up to a small window. Each layout must give every child and the
    // slot panel non-negative sizes and must paint without failing.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (40, 30), juce::Point<int> (200, 120), juce::Point<int> (300, 260) })
    {
        view.setSize (size.x, size.y);
        for (auto* child : view.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        EXPECT_GE (view.slotPanel.getWidth(), 0);
        EXPECT_GE (view.slotPanel.getHeight(), 0);
        paint();
    }
}
