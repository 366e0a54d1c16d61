/*
 * Draws a pill-shaped two-segment switch whose selected half gets an inset accent pill and a
 * medium-weight label. A press only reports which half was hit, and the highlight moves when the
 * owner calls setSelectedTab, which repaints only on an actual change.
 */
#include "app/vesk-rack-app/views/BrowseTabs.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

BrowseTabs::BrowseTabs()
{
    tabLabels[0] = "Presets";
    tabLabels[1] = "Plugins";
}

BrowseTabs::~BrowseTabs() = default;

void BrowseTabs::setSelectedTab (int tab)
{
    if (tab == selectedTab)
        return;

    selectedTab = tab;
    repaint();
}

void BrowseTabs::mouseDown (const juce::MouseEvent& e)
{
    // The split is at half the width. On a 184-wide control, x = 92 reports tab 1 and x = 91
    // reports tab 0.
    if (onTabChanged)
        onTabChanged (e.x >= getWidth() / 2 ? 1 : 0);
}

void BrowseTabs::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (juce::Colour (Palette::raised));
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);

    const auto halfWidth = r.getWidth() * 0.5f;

    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> half ((float) i * halfWidth, 0.0f, halfWidth, r.getHeight());
        const auto selected = i == selectedTab;

        if (selected)
        {
            g.setColour (juce::Colour (Palette::accentSelection));
            g.fillRoundedRectangle (half.reduced (2.0f), juce::jmax (0.0f, r.getHeight() * 0.5f - 2.0f));
        }

        g.setColour (juce::Colour (selected ? Palette::lightAccent : Palette::secondaryText));
        g.setFont (selected ? appMediumFont (13.0f) : appFont (13.0f));
        g.drawText (tabLabels[i], half, juce::Justification::centred, true);
    }
}
