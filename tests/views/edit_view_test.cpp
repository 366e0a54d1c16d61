/*
 * Checks EditView by calling setPlugin and reading back its members, bounds and painted pixels.
 * The header holds a title, a letter badge and an editor button, above a page of knobs. Each test
 * starts from a fresh, visible 800 by 600 view. Clicks and knob drags go through the view, so
 * onOpenEditor and onParameterChanged fire as they would for a user. A narrow-size test checks
 * that the layout clamps instead of going negative.
 */
#include "app/vesk-rack-app/views/EditView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "tests/views/KnobDrag.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using vesk::core::ParameterDescriptor;

// Builds count descriptors with ids p0, p1, … and a default of 0.1 × index, so params(3) gives
// defaults 0, 0.1 and 0.2.
std::vector<ParameterDescriptor> params (int count)
{
    std::vector<ParameterDescriptor> list;
    for (int i = 0; i < count; ++i)
    {
        ParameterDescriptor d;
        d.param_id = "p" + std::to_string (i);
        d.display_name = "Param " + std::to_string (i);
        d.default_value = 0.1f * (float) i;
        list.push_back (d);
    }
    return list;
}

// Compared with a sampled pixel by badgePainted.
const juce::Colour badgeFill (0xff2b2440);

class EditViewTest : public ::testing::Test
{
protected:
    // Declared before view, so JUCE's GUI support exists before the EditView is built and is torn
    // down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    EditView view;

    void SetUp() override
    {
        // Every expected rectangle in the layout tests is derived from this 800 by 600 size.
        view.setBounds (0, 0, 800, 600);
        view.setVisible (true);
    }

    // Renders the view and samples 6 px inside the badge's bottom-left corner.
    bool badgePainted()
    {
        const auto image = viewtest::paintToImage (view);
        // A corner of the badge tile, clear of the letter.
        return viewtest::near (image.getPixelAt (view.badge.getX() + 6, view.badge.getBottom() - 6), badgeFill);
    }
};
} // namespace

TEST_F (EditViewTest, BeforeTheFirstSlotTheButtonIsEnabledAndNothingIsShown)
{
    EXPECT_EQ (view.editorButton.getButtonText(), "Open plugin editor");
    EXPECT_TRUE (view.editorButton.isEnabled());
    EXPECT_TRUE (view.titleLabel.getText().isEmpty());
    EXPECT_TRUE (view.badgeLetter.isEmpty());
    EXPECT_EQ (view.page.knobs.size(), 0);
    EXPECT_EQ (view.editorButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff08a6e));
    EXPECT_EQ (view.titleLabel.findColour (juce::Label::textColourId), juce::Colour (0xffeef0f4));
    EXPECT_TRUE (viewtest::sameFont (view.titleLabel.getFont(), appMediumFont (18.0f)));
    EXPECT_EQ (view.titleLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_FALSE (badgePainted());
    EXPECT_TRUE (viewtest::near (viewtest::paintToImage (view).getPixelAt (400, 590), juce::Colour (0xff17181c)));
}

TEST_F (EditViewTest, ALoadedSlotShowsItsUpperCasedInitialTitleAndKnobs)
{
    // The value map sets p1 to 0.9 while p2 keeps its 0.2 default; the title stays as given, but
    // the badge letter is its first character upper-cased.
    view.setPlugin ("juno pad", true, params (3), { { "p1", 0.9f } });

    EXPECT_EQ (view.titleLabel.getText(), "juno pad");
    EXPECT_EQ (view.badgeLetter, "J");
    EXPECT_TRUE (view.editorButton.isEnabled());
    ASSERT_EQ (view.page.knobs.size(), 3);
    EXPECT_TRUE (view.page.title.isEmpty());
    EXPECT_NEAR (view.page.knobs[1]->slider.getValue(), 0.9, 1e-6);
    EXPECT_NEAR (view.page.knobs[2]->slider.getValue(), 0.2, 1e-6);
    EXPECT_TRUE (badgePainted());
}

TEST_F (EditViewTest, WithoutAPluginThereIsNoBadgeAndNoEditorButYetTheKnobs)
{
    // With hasPlugin false the title is ignored for the badge and the editor button is disabled,
    // yet the knobs are still built.
    view.setPlugin ("Juno", false, params (2), {});

    EXPECT_TRUE (view.badgeLetter.isEmpty());
    EXPECT_FALSE (view.editorButton.isEnabled());
    EXPECT_EQ (view.page.knobs.size(), 2);
    EXPECT_FALSE (badgePainted());

    view.setPlugin ({}, true, {}, {});
    EXPECT_TRUE (view.badgeLetter.isEmpty()) << "an empty title has no letter";
    EXPECT_FALSE (badgePainted());
}

TEST_F (EditViewTest, TheButtonAndTheKnobsReportThroughTheCallbacks)
{
    int opens = 0;
    std::vector<std::pair<std::string, float>> changes;
    view.onOpenEditor = [&] { ++opens; };
    view.onParameterChanged = [&] (const std::string& id, float value) { changes.emplace_back (id, value); };
    view.setPlugin ("Juno", true, params (4), {});

    // clickCentreOf returns the component that was hit, so this also checks that nothing covers
    // the button.
    EXPECT_EQ (viewtest::clickCentreOf (view, view.editorButton), &view.editorButton);
    EXPECT_EQ (opens, 1);

    // Drags p2 (default 0.2) by 25 px; only the last report is checked, which must carry p2's id
    // and a value near 0.3.
    knobtest::dragAt (view, knobtest::centreIn (view, view.page.knobs[2]->slider), 25.0f);
    ASSERT_FALSE (changes.empty());
    EXPECT_EQ (changes.back().first, "p2");
    EXPECT_NEAR (changes.back().second, 0.3f, 1e-4f);

    // With both callbacks cleared, the same click and drag must call nothing, so opens stays at 1.
    view.onOpenEditor = nullptr;
    view.onParameterChanged = nullptr;
    viewtest::clickCentreOf (view, view.editorButton);
    knobtest::dragAt (view, knobtest::centreIn (view, view.page.knobs[2]->slider), 25.0f);
    EXPECT_EQ (opens, 1);
}

TEST_F (EditViewTest, HeaderAndPageLayout)
{
    view.setPlugin ("Juno", true, params (1), {});

    // 18 px side margins, a 16 px top and a 46 px header: the 168 × 30 button is right-aligned and
    // (46 − 30) / 2 = 8 px down, at (614, 24).
    EXPECT_EQ (view.editorButton.getBounds(), juce::Rectangle<int> (800 - 18 - 168, 16 + 8, 168, 30));
    // The 40 px badge is inset 3 px in a 46 px column.
    EXPECT_EQ (view.badge, juce::Rectangle<int> (18 + 3, 16 + 3, 40, 40));
    // The title runs from after the badge column plus a 12 px gap up to the button: x = 76, width
    // 538.
    EXPECT_EQ (view.titleLabel.getBounds(), juce::Rectangle<int> (18 + 46 + 12, 16, 800 - 36 - 168 - 46 - 12, 46));
    // The page starts 8 px below the header at y = 70 and is 514 tall, ending 16 px above the
    // bottom.
    EXPECT_EQ (view.page.getBounds(), juce::Rectangle<int> (18, 16 + 46 + 8, 800 - 36, 600 - 32 - 54));
}

TEST_F (EditViewTest, ANarrowViewGivesTheButtonColumnEverythingAndNeverANegativeSize)
{
    view.setSize (100, 600);

    // A 64 px header: the 168 px button overhangs its column by 52 px on each side.
    EXPECT_EQ (view.editorButton.getBounds(), juce::Rectangle<int> (18 - 52, 24, 168, 30));
    EXPECT_EQ (view.titleLabel.getWidth(), 0);
    EXPECT_EQ (view.badge.getX(), 18 - 20) << "a 0 px badge column centres the badge on its edge";

    // These sizes are smaller than the margins themselves, so title and page must clamp at zero
    // and painting must still succeed.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (20, 10), juce::Point<int> (50, 40) })
    {
        view.setSize (size.x, size.y);
        for (auto* c : { (juce::Component*) &view.titleLabel, (juce::Component*) &view.page })
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }
        viewtest::paintToImage (view);
    }
}
