/*
 * Tests ParameterPage, which turns a list of parameter descriptors and a map of current values
 * into a grid of knobs, each a slider with a label. Knob turns are reported through
 * onParameterChanged with the parameter's id and new value. setParameters rebuilds the knobs from
 * scratch, optionally under a title. The tests cover value and name fallbacks, the eight-column
 * layout, empty or inverted ranges, and a handler that rebuilds the page from inside a knob's own
 * turn. Drags go through knobtest against the page, so hit testing picks the knob.
 */
#include "app/vesk-rack-app/views/ParameterPage.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "tests/views/KnobDrag.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
using vesk::core::ParameterDescriptor;

// Builds a descriptor with a 0 to 1 range, a default of 0 and no short name unless these are
// given.
ParameterDescriptor descriptor (std::string id, std::string displayName, std::string shortName = {},
                                float defaultValue = 0.0f, float min = 0.0f, float max = 1.0f)
{
    ParameterDescriptor d;
    d.param_id = std::move (id);
    d.display_name = std::move (displayName);
    d.short_name = std::move (shortName);
    d.default_value = defaultValue;
    d.min = min;
    d.max = max;
    return d;
}

// Gives ids p0, p1, and so on, with display names "Param 0", and so on; later tests match these
// ids as "p3" and the like.
std::vector<ParameterDescriptor> numbered (int count)
{
    std::vector<ParameterDescriptor> list;
    for (int i = 0; i < count; ++i)
        list.push_back (descriptor ("p" + std::to_string (i), "Param " + std::to_string (i)));
    return list;
}

struct Turn
{
    std::string id;
    float value;
};

class ParameterPageTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ParameterPage page;
    std::vector<Turn> turns;

    void SetUp() override
    {
        page.setBounds (0, 0, 800, 160);
        page.setVisible (true);
        // Every reported turn is kept in order, so tests can check both the ids and the last
        // value.
        page.onParameterChanged = [this] (const std::string& id, float value) { turns.push_back ({ id, value }); };
    }

    juce::Slider& slider (int i) { return page.knobs[i]->slider; }
};
} // namespace

TEST_F (ParameterPageTest, AnEmptyListLeavesNoChildrenAndRaisesNothing)
{
    // A non-empty page is built first, so the empty call must remove existing children rather than
    // merely start empty.
    page.setParameters ({}, numbered (3), {});
    page.setParameters ({}, {}, {});

    EXPECT_EQ (page.knobs.size(), 0);
    EXPECT_EQ (page.getNumChildComponents(), 0);
    EXPECT_TRUE (turns.empty());
}

TEST_F (ParameterPageTest, KnobsShowTheMapValueElseTheDefaultAndTheShortElseTheDisplayName)
{
    std::vector<ParameterDescriptor> params { descriptor ("cut", "Cutoff", "Cut", 0.25f),
                                              descriptor ("res", "Resonance", "", 0.4f),
                                              descriptor ("gain", "Gain", "G", 0.0f, -24.0f, 12.0f) };
    // cut overrides its 0.25 default with 0.75, res is absent and falls back to 0.4, gain takes -6
    // inside its -24 to 12 range, and unknown matches no descriptor and is ignored.
    const std::map<std::string, float> values { { "cut", 0.75f }, { "gain", -6.0f }, { "unknown", 0.9f } };

    page.setParameters ({}, params, values);

    ASSERT_EQ (page.knobs.size(), 3);
    // Each knob has two children, a slider and a label: 3 × 2 = 6.
    EXPECT_EQ (page.getNumChildComponents(), 6);
    EXPECT_TRUE (turns.empty()) << "building a page raises nothing";

    struct Expected { double value; const char* label; double min, max; };
    // The label is the short name when that is non-empty, else the display name; res shows
    // "Resonance" because its short name is empty.
    const Expected expected[] { { 0.75, "Cut", 0.0, 1.0 }, { 0.4, "Resonance", 0.0, 1.0 }, { -6.0, "G", -24.0, 12.0 } };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& knob = *page.knobs[i];
        EXPECT_NEAR (knob.slider.getValue(), expected[i].value, 1e-6);
        EXPECT_EQ (knob.slider.getMinimum(), expected[i].min);
        EXPECT_EQ (knob.slider.getMaximum(), expected[i].max);
        // An interval of 0 leaves the slider continuous, with no snapping.
        EXPECT_EQ (knob.slider.getInterval(), 0.0);
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.slider.isTextBoxEditable());
        EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
        EXPECT_EQ (knob.slider.getTextBoxHeight(), 18);
        EXPECT_TRUE (knob.slider.isEnabled());
        EXPECT_EQ (knob.label.getText(), expected[i].label);
        EXPECT_EQ (knob.label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (knob.label.findColour (juce::Label::textColourId), juce::Colour (0xff9298a2));
        EXPECT_TRUE (viewtest::sameFont (knob.label.getFont(), appFont (12.5f)));
        EXPECT_TRUE (knob.slider.isVisible() && knob.label.isVisible());
    }

    // Values show with two decimals: 0.75 as "0.75", -6 as "-6.00".
    EXPECT_EQ (slider (0).getTextFromValue (0.75), "0.75");
    EXPECT_EQ (slider (2).getTextFromValue (-6.0), "-6.00");
}

TEST_F (ParameterPageTest, TurningAKnobRaisesItsIdAndValueWithoutRebuildingThePage)
{
    page.setParameters ({}, numbered (8), {});
    // Copies the knob pointers so the test can later show that no knob was replaced.
    std::vector<ParameterKnob*> before (page.knobs.begin(), page.knobs.end());

    // Knob 3 found by where it sits on screen; dragging right by 50 px turns it by a fifth.
    const auto* pressed = knobtest::dragAt (page, knobtest::centreIn (page, slider (3)), 50.0f);

    // Confirms the drag landed on knob 3 itself and not on a neighbour.
    ASSERT_EQ (pressed, &slider (3));
    ASSERT_FALSE (turns.empty());
    for (const auto& turn : turns)
        EXPECT_EQ (turn.id, "p3");
    // All eight knobs start at 0 on a 0 to 1 range, so a fifth of the range gives 0.2.
    EXPECT_NEAR (turns.back().value, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ (turns.back().value, (float) slider (3).getValue());

    // The same pointers and 8 × 2 = 16 children show that the turn updated the knob in place.
    EXPECT_EQ (std::vector<ParameterKnob*> (page.knobs.begin(), page.knobs.end()), before);
    EXPECT_EQ (page.getNumChildComponents(), 16);
}

TEST_F (ParameterPageTest, AKnobTurnWithoutACallbackIsIgnored)
{
    page.onParameterChanged = nullptr;
    page.setParameters ({}, numbered (2), {});

    knobtest::dragAt (page, knobtest::centreIn (page, slider (1)), 40.0f);

    // The knob still moves; only the report is skipped, and nothing fails.
    EXPECT_GT (slider (1).getValue(), 0.0);
}

TEST_F (ParameterPageTest, EightColumnsWhateverTheNumberOfKnobs)
{
    page.setBounds (0, 0, 800, 100);
    page.setParameters ({}, numbered (9), {});

    // 800 / 8 = 100 px columns; two rows share 100 px.
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        const int x = (i % 8) * 100;
        // Nine knobs make two rows: index 8 wraps to column 0 of row 1, at y 50.
        const int y = (i / 8) * 50;
        EXPECT_EQ (page.knobs[i]->label.getBounds(), juce::Rectangle<int> (x, y, 100, 18));
        // Each slider sits 5 px in from the column sides and 23 px below the row top (an 18 px
        // label and a 5 px gap), leaving 5 px below it: 50 - 23 - 5 = 22.
        EXPECT_EQ (page.knobs[i]->slider.getBounds(), juce::Rectangle<int> (x + 5, y + 23, 90, 22));
    }

    page.setBounds (0, 0, 400, 300);
    page.setParameters ({}, numbered (1), {});
    // One row on a 300 px page would be 300 px tall, but rows are capped at 128. The 400 / 8 = 50
    // px column gives a 40 px slider, and its height is 128 - 28 = 100.
    EXPECT_EQ (page.knobs[0]->slider.getBounds(), juce::Rectangle<int> (5, 23, 40, 128 - 28)) << "rows stop at 128 px";
}

TEST_F (ParameterPageTest, ATitleTakesTheTopOfThePageAndIsPainted)
{
    page.setBounds (0, 0, 800, 200);
    page.setParameters ("Filter", numbered (1), {});

    // The title takes the top 30 px, so the first row starts at 30 instead of 0.
    EXPECT_EQ (page.knobs[0]->label.getY(), 30);

    const auto image = viewtest::paintToImage (page);
    bool titleDrawn = false;
    for (int y = 0; y < 28 && ! titleDrawn; ++y)
        for (int x = 6; x < 80 && ! titleDrawn; ++x)
            titleDrawn = viewtest::near (image.getPixelAt (x, y), juce::Colour (0xff9298a2), 40);
    EXPECT_TRUE (titleDrawn);

    page.setParameters ({}, numbered (1), {});
    // Rebuilding without a title gives the space back.
    EXPECT_EQ (page.knobs[0]->label.getY(), 0);
}

TEST_F (ParameterPageTest, AnEmptyRangeRestsAtItsMinimumDisabledWithItsLabel)
{
    // "flat" has its minimum equal to its maximum, and "upside" has a minimum of 1 above a maximum
    // of 0.
    page.setParameters ({}, { descriptor ("flat", "Flat", "", 0.7f, 0.5f, 0.5f),
                              descriptor ("upside", "Upside", "Up", 0.3f, 1.0f, 0.0f) },
                        { { "flat", 0.9f } });

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        auto& knob = *page.knobs[i];
        EXPECT_FALSE (knob.slider.isEnabled());
        // Both rest at their minimum whatever the value map or default says: 0.5 for flat despite
        // 0.9 in the map, and 1.0 for upside despite its 0.3 default.
        EXPECT_EQ (knob.slider.getValue(), knob.slider.getMinimum());
        // The position along the slider must stay finite, with no division by a zero-width range.
        EXPECT_TRUE (std::isfinite (knob.slider.valueToProportionOfLength (knob.slider.getValue())));
        EXPECT_TRUE (knob.label.isVisible());
    }
    EXPECT_EQ (slider (0).getValue(), 0.5);
    EXPECT_EQ (slider (1).getValue(), 1.0);
    EXPECT_EQ (page.knobs[1]->label.getText(), "Up");

    knobtest::dragAt (page, knobtest::centreIn (page, slider (0)), 60.0f);
    // A disabled knob does not turn, so nothing is reported.
    EXPECT_TRUE (turns.empty());

    viewtest::paintToImage (page); // draws without dividing by an empty range
}

// The handler of a knob's own turn rebuilds the page, as a controller that refreshes on every change
// would. The knob that is being dragged is gone from the page at once, yet JUCE's slider code still
// runs on it after the handler returns; under AddressSanitizer this fails on any use after free.
TEST_F (ParameterPageTest, AKnobTurnThatRebuildsThePageLeavesTheTurnedKnobWhole)
{
    int rebuilds = 0;
    page.onParameterChanged = [this, &rebuilds] (const std::string& id, float value)
    {
        turns.push_back ({ id, value });
        ++rebuilds;
        page.setParameters ({}, numbered (4), { { id, value } });
    };
    page.setParameters ({}, numbered (4), {});
    // Kept so the test can show, after the drag, that the knob under the pointer was replaced
    // rather than reused.
    auto* turned = &slider (2);

    knobtest::dragAt (page, knobtest::centreIn (page, *turned), 30.0f);

    // The handler may run more than once during the drag, and each run rebuilds the page again.
    ASSERT_GE (rebuilds, 1);
    EXPECT_EQ (page.knobs.size(), 4);
    EXPECT_NE (&slider (2), turned);
    EXPECT_EQ (page.getIndexOfChildComponent (turned), -1);
    // The new knob at index 2 carries the value from the last turn, because the handler passes
    // that value in the map.
    EXPECT_NEAR (slider (2).getValue(), turns.back().value, 1e-6);
    EXPECT_EQ (turns.back().id, "p2");

    // Once the event is over, the next rebuild frees the replaced knobs for good.
    page.onParameterChanged = nullptr;
    page.setParameters ({}, numbered (1), {});
    // One knob gives two children, so the knobs replaced during the drag are no longer children.
    EXPECT_EQ (page.getNumChildComponents(), 2);
}

TEST_F (ParameterPageTest, TinyPagesGiveNoNegativeSizes)
{
    page.setParameters ("Title", numbered (9), {});

    // A 0 by 0 page, a page smaller than one label, and one only slightly larger must all give
    // non-negative child sizes and a paint that completes.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (7, 5), juce::Point<int> (30, 31) })
    {
        page.setSize (size.x, size.y);
        for (auto* knob : page.knobs)
        {
            EXPECT_GE (knob->slider.getWidth(), 0);
            EXPECT_GE (knob->slider.getHeight(), 0);
            EXPECT_GE (knob->label.getHeight(), 0);
        }
        viewtest::paintToImage (page);
    }
}
