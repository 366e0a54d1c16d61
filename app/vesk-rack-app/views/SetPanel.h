#pragma once

#include "app/vesk-rack-app/views/PanelEntries.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The overlay of set actions: four action cards (new, load, save, save as) above the list of
    saved sets, and between the title and the cards a notice when there is one (why the last set
    action failed). Shows what the owner hands it and reports every tap; it never hides itself, and
    a tap outside the cards and the list asks the owner to close it. */
class SetPanel : public juce::Component,
                 public juce::ListBoxModel
{
public:
    /** One action card. action: 0 new set, 1 load set, 2 save, 3 save as. */
    struct ActionRow
    {
        juce::String title;
        juce::String subtitle;
        juce::String badge;
        std::int32_t action = 0;
        juce::Rectangle<int> bounds;
    };

    SetPanel();
    ~SetPanel() override;

    /** Takes the current set's name and the saved sets (in the order given) and rebuilds the cards
        and the list; the list shows only when there are sets. */
    void setSets (const juce::String& newTitle, std::vector<SavedSet> newSets);

    /** Shows the text, in red on up to two lines, until it is replaced; empty shows none and gives
        its room back to the cards and the list. */
    void setNotice (const juce::String& text);

    /** The four action cards afresh, then a new layout. */
    void rebuildRows();

    /** The action card under a point, or -1. */
    int rowAt (juce::Point<int> position) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

    std::function<void()> onNewSet;
    std::function<void()> onLoadSet;
    std::function<void()> onSave;
    std::function<void()> onSaveAs;
    std::function<void()> onClose;
    std::function<void (const juce::File&)> onOpenSet;
    juce::String title;
    juce::String notice;
    std::vector<SavedSet> sets;
    std::vector<ActionRow> rows;
    std::int32_t hover = -1;
    juce::Rectangle<int> titleArea;
    juce::Rectangle<int> noticeArea;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> listArea;
    std::int32_t separatorY = 0;
    juce::ListBox list;

private:
    void paintActionCard (juce::Graphics& g, const ActionRow& row, bool hovered) const;
    void paintEmptyList (juce::Graphics& g) const;
    const std::function<void()>& callbackFor (int action) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetPanel)
};
