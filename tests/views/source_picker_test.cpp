/*
 * Checks SourcePicker, an overlay that offers a card for browsing plugins plus either one card per
 * live input or one card leading to Setup. setInputs rebuilds the rows from a device name, a list
 * of InputChoice values and a track number and lays them out; showing the picker is left to the
 * caller. Each row holds a kind (0 browse, 1 live input, 2 setup), an index into the choices and
 * its bounds. Tapping a card calls the matching callback, and tapping anywhere else calls
 * onCancel. The fixture logs callbacks as strings that take() drains.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SourcePicker.h"
#include "tests/views/PaintedText.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using viewtest::showsText;

namespace
{
// The picker paints over a translucent window background; text checks use this as the backdrop.
const juce::Colour pickerFill = juce::Colour (Palette::background).withAlpha (0.92f);

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Two choices whose second fields, 0 and 2, are what onLiveInput reports as the channel.
std::vector<InputChoice> twoInputs() { return { { "In 1/2", 0 }, { "In 3 (mono)", 2 } }; }

class SourcePickerTest : public ::testing::Test
{
protected:
    SourcePickerTest()
    {
        // At 1022 x 680 the title area is 942 x 48 at (40, 40), and the cards get 942 x 542 below
        // it.
        picker.setBounds (0, 0, 1022, 680);
        picker.onBrowse = [this] { events.push_back ("browse"); };
        // A live event carries both channel and label, e.g. "live 2 In 3 (mono)".
        picker.onLiveInput = [this] (int channel, const juce::String& label)
        {
            events.push_back ("live " + std::to_string (channel) + " " + label.toStdString());
        };
        picker.onCancel = [this] { events.push_back ("cancel"); };
        picker.onOpenSetup = [this] { events.push_back ("setup"); };
    }

    // Fills the picker, then makes it visible as a caller must; setInputs alone leaves visibility
    // as it is.
    void show (const juce::String& device, std::vector<InputChoice> choices, int track = 1)
    {
        picker.setInputs (device, std::move (choices), track);
        picker.setVisible (true);
    }

    juce::StringArray titles() const
    {
        juce::StringArray list;
        for (const auto& row : picker.rows)
            list.add (row.title);
        return list;
    }

    juce::StringArray subtitles() const
    {
        juce::StringArray list;
        for (const auto& row : picker.rows)
            list.add (row.subtitle);
        return list;
    }

    std::vector<std::string> take() { return std::exchange (events, {}); }
    // Clicks the centre of card i as currently laid out; i is not checked against rows.size().
    void tapCard (int i) { viewtest::clickAt (picker, picker.rows[(size_t) i].bounds.getCentre()); }

    juce::ScopedJuceInitialiser_GUI gui;
    SourcePicker picker;
    std::vector<std::string> events;
};
} // namespace

// A fresh picker has no rows, and hover is -1, meaning no card is under the mouse.
TEST_F (SourcePickerTest, StartsHiddenForTrackOne)
{
    EXPECT_FALSE (picker.isVisible());
    EXPECT_EQ (picker.trackNumber, 1);
    EXPECT_EQ (picker.hover, -1);
    EXPECT_TRUE (picker.rows.empty());

    // setInputs fills the rows but must not show the picker.
    picker.setInputs ("Studio", twoInputs(), 4);
    EXPECT_FALSE (picker.isVisible()) << "showing is the owner's";
}

TEST_F (SourcePickerTest, WithInputsOffersOneLiveCardPerChoiceInOneCentredRow)
{
    show ("Studio", twoInputs());

    // The browse card always comes first, then one live card per choice in the given order.
    EXPECT_EQ (titles(), juce::StringArray ({ "Plugin / Preset", "Live input", "Live input" }));
    // A live card's subtitle joins the device name and the label with a separator.
    EXPECT_EQ (subtitles(), juce::StringArray (juce::String ("browse instruments"), utf8 ("Studio  \xc2\xb7  In 1/2"),
                                                utf8 ("Studio  \xc2\xb7  In 3 (mono)")));
    // Browse has kind 0 and index -1; live cards have kind 1 and index into the choices.
    const int kinds[] = { 0, 1, 1 }, indices[] = { -1, 0, 1 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (picker.rows[(size_t) i].kind, kinds[i]);
        EXPECT_EQ (picker.rows[(size_t) i].index, indices[i]);
    }

    // A grid of 696 x 132, centred in the 942 x 542 below the title and its gap.
    EXPECT_EQ (picker.titleArea, juce::Rectangle<int> (40, 40, 942, 48));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (picker.rows[(size_t) i].bounds, juce::Rectangle<int> (163 + 238 * i, 303, 220, 132)) << i;

    // Taps in mixed order show that each card maps to its own callback and channel.
    tapCard (2);
    tapCard (0);
    tapCard (1);
    EXPECT_EQ (take(), (std::vector<std::string> { "live 2 In 3 (mono)", "browse", "live 0 In 1/2" }));
}

TEST_F (SourcePickerTest, WithoutADeviceNameTheSubtitlesAreTheLabels)
{
    // With no device name the separator goes too, leaving the bare label.
    show ({}, twoInputs());
    EXPECT_EQ (subtitles(), juce::StringArray ({ "browse instruments", "In 1/2", "In 3 (mono)" }));
}

TEST_F (SourcePickerTest, WithoutInputsOffersTheWayToSetup)
{
    // No choices: one setup card (kind 2, index -1) follows the browse card.
    show ("Studio", {});

    EXPECT_EQ (titles(), juce::StringArray ({ "Plugin / Preset", "Add an audio input" }));
    EXPECT_EQ (subtitles(), juce::StringArray ({ "browse instruments", "Tap to pick your interface in Setup" }));
    EXPECT_EQ (picker.rows[1].kind, 2);
    EXPECT_EQ (picker.rows[1].index, -1);

    // Two cards, 458 wide, centred.
    EXPECT_EQ (picker.rows[0].bounds, juce::Rectangle<int> (282, 303, 220, 132));
    EXPECT_EQ (picker.rows[1].bounds, juce::Rectangle<int> (520, 303, 220, 132));

    tapCard (1);
    tapCard (0);
    EXPECT_EQ (take(), (std::vector<std::string> { "setup", "browse" }));
}

TEST_F (SourcePickerTest, FourCardsWrapWithTheFourthUnderTheFirst)
{
    // Four cards at three per row: the grid is 2 x 132 + 18 = 282 high and starts at y 98 + 130 =
    // 228.
    show ("Studio", { { "In 1/2", 0 }, { "In 3/4", 2 }, { "In 5/6", 4 } });

    ASSERT_EQ (picker.rows.size(), 4u);
    const auto first = picker.rows[0].bounds;
    EXPECT_EQ (first, juce::Rectangle<int> (163, 98 + (542 - 282) / 2, 220, 132));
    // The third card is two steps right (2 x 238 = 476); the fourth starts a second row 132 + 18 =
    // 150 lower.
    EXPECT_EQ (picker.rows[2].bounds.getPosition(), first.getPosition().translated (476, 0));
    EXPECT_EQ (picker.rows[3].bounds.getPosition(), first.getPosition().translated (0, 150));
}

TEST_F (SourcePickerTest, AGridTallerThanTheSpaceStartsUnderTheTitle)
{
    std::vector<InputChoice> many;
    for (int i = 0; i < 8; ++i)
        many.push_back ({ "In " + juce::String (i + 1), i });
    show ("Studio", std::move (many)); // nine cards, three rows, 432 high

    // At height 400 the space under the title is 400 - 98 - 40 = 262, less than 432, so the grid
    // is not centred and starts at y 98 (40 + 48 + 10).
    picker.setSize (1022, 400);
    EXPECT_EQ (picker.rows[0].bounds.getY(), 40 + 48 + 10);
    // The ninth card is third in the third row: x 163 + 2 x 238, y 98 + 2 x 150.
    EXPECT_EQ (picker.rows[8].bounds, juce::Rectangle<int> (163 + 476, 98 + 300, 220, 132));
}

TEST_F (SourcePickerTest, TapsBetweenOrAroundCardsCancel)
{
    show ("Studio", twoInputs());
    const auto a = picker.rows[0].bounds, b = picker.rows[1].bounds;

    // Three taps that miss every card: the gap between the first two cards, the title, and the
    // bottom-left corner.
    viewtest::clickAt (picker, { (a.getRight() + b.getX()) / 2, a.getCentreY() });
    viewtest::clickAt (picker, picker.titleArea.getCentre());
    viewtest::clickAt (picker, { 5, 675 });
    EXPECT_EQ (take(), (std::vector<std::string> { "cancel", "cancel", "cancel" }));

    // Cleared callbacks are checked with a miss and with a card tap.
    picker.onCancel = nullptr;
    picker.onLiveInput = nullptr;
    viewtest::clickAt (picker, { 5, 675 });
    tapCard (1);
    EXPECT_TRUE (take().empty()) << "unset callbacks are skipped";
}

TEST_F (SourcePickerTest, EachSetInputsRebuildsTheCards)
{
    show ("Studio", twoInputs());
    // A second call, with one choice and track 2, fully replaces the first call's rows.
    show ("Other", { { "In 7/8", 6 } }, 2);

    EXPECT_EQ (subtitles(), juce::StringArray (juce::String ("browse instruments"), utf8 ("Other  \xc2\xb7  In 7/8")));
    tapCard (1);
    EXPECT_EQ (take(), (std::vector<std::string> { "live 6 In 7/8" }));

    // A handler that reopens the picker gets the tapped input, not what replaced it.
    std::string got;
    // This handler rebuilds the rows before it reads its arguments, so the channel and label it
    // gets must stay valid after rows is replaced during the call.
    picker.onLiveInput = [&] (int channel, const juce::String& label)
    {
        picker.setInputs ("Studio", {}, 3);
        got = std::to_string (channel) + " " + label.toStdString();
    };
    tapCard (1);
    EXPECT_EQ (got, "6 In 7/8");
}

TEST_F (SourcePickerTest, TitleAndCardsAreDrawnInTheInterfaceFont)
{
    // Track 7 is shown zero-padded to two digits in the title.
    show ("Studio", twoInputs(), 7);
    const auto image = viewtest::paintToImage (picker);

    // The title is left-aligned in the medium font and checked only in the first 400 px; the hint
    // is right-aligned and checked only from 600 px in, so neither check sees the other text.
    EXPECT_TRUE (showsText (image, pickerFill, { utf8 ("Add source  \xc2\xb7  track 07"), picker.titleArea, appMediumFont (18.0f),
                                                 juce::Colour (Palette::text), juce::Justification::centredLeft },
                            picker.titleArea.withWidth (400)));
    EXPECT_TRUE (showsText (image, pickerFill, { utf8 ("tap a card  \xc2\xb7  tap outside to cancel"), picker.titleArea,
                                                 appFont (11.5f), juce::Colour (Palette::dimText),
                                                 juce::Justification::centredRight },
                            picker.titleArea.withTrimmedLeft (600)));

    // Art marks: "VST" on the browse card, "IN" on live cards.
    const char* const marks[] = { "VST", "IN", "IN" };
    for (size_t i = 0; i < picker.rows.size(); ++i)
    {
        const auto& row = picker.rows[i];
        SCOPED_TRACE (row.subtitle);
        // paintCardFrame returns the art and text boxes through its last two arguments; drawing
        // into a 1 x 1 scratch image only serves to get those boxes.
        juce::Rectangle<int> art, text;
        {
            juce::Image scratch (juce::Image::ARGB, 1, 1, true);
            juce::Graphics g (scratch);
            paintCardFrame (g, row.bounds, false, art, text);
        }

        // The art's backdrop is colourForName of the subtitle; the mark is white at 92 % opacity,
        // searched inside the art shrunk by 2 px.
        EXPECT_TRUE (showsText (image, colourForName (row.subtitle.toStdString()),
                                { marks[i], art, appMediumFont (15.0f), juce::Colours::white.withAlpha (0.92f),
                                  juce::Justification::centred, false },
                                art.reduced (2)));

        // The title box is the text box inset 10 px at each side and 6 px from the top, 18 px
        // tall; the subtitle box runs from there to 6 px above the text box's bottom, and only its
        // top 14 px are searched.
        const juce::Rectangle<int> titleBox (text.getX() + 10, text.getY() + 6, text.getWidth() - 20, 18);
        const auto surface = juce::Colour (Palette::surface);
        EXPECT_TRUE (showsText (image, surface, { row.title, titleBox, appMediumFont (13.5f), juce::Colour (Palette::text) }));
        const auto subtitleBox = titleBox.withY (titleBox.getBottom()).withHeight (text.getHeight() - 12 - 18);
        EXPECT_TRUE (showsText (image, surface, { row.subtitle, subtitleBox, appFont (11.0f), juce::Colour (Palette::dimText) },
                                subtitleBox.withHeight (14)));
    }
}

TEST_F (SourcePickerTest, HoverFollowsTheMouse)
{
    show ("Studio", twoInputs());

    // mouseMove is called directly with a made-up event instead of going through a real mouse.
    picker.mouseMove (viewtest::mouseEventAt (picker, picker.rows[2].bounds.getCentre()));
    EXPECT_EQ (picker.hover, 2);
    const auto card = picker.rows[2].bounds;
    // A pixel 6 px below the hovered card's top must be close to the accent colour, within a
    // tolerance of 40.
    EXPECT_TRUE (viewtest::near (viewtest::paintToImage (picker).getPixelAt (card.getCentreX(), card.getY() + 6),
                                 juce::Colour (Palette::accent), 40));

    // Moving over no card clears hover, and so does leaving the picker after hovering a card.
    picker.mouseMove (viewtest::mouseEventAt (picker, { 3, 3 }));
    EXPECT_EQ (picker.hover, -1);
    picker.mouseMove (viewtest::mouseEventAt (picker, picker.rows[0].bounds.getCentre()));
    picker.mouseExit (viewtest::mouseEventAt (picker, { 3, 3 }));
    EXPECT_EQ (picker.hover, -1);
}

TEST_F (SourcePickerTest, SmallPickersNeverGetNegativeSizes)
{
    show ("A device with a long name", twoInputs(), 16);

    // Sizes from zero up to ones still smaller than the margins plus one card.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (79, 60), juce::Point<int> (300, 140) })
    {
        SCOPED_TRACE (size.toString());
        picker.setSize (size.x, size.y);
        EXPECT_GE (picker.titleArea.getWidth(), 0);
        EXPECT_GE (picker.titleArea.getHeight(), 0);
        // Cards keep their fixed 220 px width however small the picker is.
        for (const auto& row : picker.rows)
            EXPECT_EQ (row.bounds.getWidth(), 220);
        viewtest::paintToImage (picker);
    }
}
