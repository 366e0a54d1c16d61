#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The two-segment switch "Presets" | "Plugins" at the top of both browsers. A press only reports
    the tab; the owner moves the highlight with setSelectedTab. */
class BrowseTabs : public juce::Component
{
public:
    BrowseTabs();
    ~BrowseTabs() override;

    void setSelectedTab (int tab);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onTabChanged; // 0 left ("Presets"), 1 right ("Plugins")
    int selectedTab = 0;
    juce::String tabLabels[2];

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowseTabs)
};
