#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

/** The strip of eight buttons at the window's left edge: four screens (Perform, Browse, Edit,
    Setup) and four actions (Set, Test, Full, Panic). Acts on the press; the owner moves the
    highlight with setActive. Its geometry follows its size at every event, so it has no resized. */
class ModeRail : public juce::Component
{
public:
    ModeRail();
    ~ModeRail() override;

    static constexpr int numRows = 8;
    static constexpr int rowHeight = 60;

    /** Highlights the mode's row (only Perform and Setup have one) and repaints. */
    void setActive (int mode);

    /** The row's strip across the rail: rows 0 to 4 from the top, rows 5 to 7 from the bottom. */
    juce::Rectangle<int> rowBounds (int row) const;

    /** The first row under y at the rail's middle, or -1. */
    int rowAt (int y) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onPerform;
    std::function<void()> onBrowse;
    std::function<void()> onEdit;
    std::function<void()> onSetup;
    std::function<void()> onSet;
    std::function<void()> onTest;
    std::function<void()> onFull;
    std::function<void()> onPanic;
    std::int32_t active = 0; // 0 Perform, 1 Browse, 2 Edit, 3 Setup

private:
    int rowTop (int row) const;
    const std::function<void()>& callbackFor (int row) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeRail)
};
