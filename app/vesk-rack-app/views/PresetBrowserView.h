#pragma once

#include "app/vesk-rack-app/views/BrowseTabs.h"
#include "app/vesk-rack-app/views/EmptyState.h"
#include "library/IndexCards.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/** The library's presets, one list row each, filtered by category, vendor, product, character word
    and (set by the controller) kind. A tap on a row's LOAD pill reports the preset with its state
    file and the tap's modifier keys; a tap elsewhere selects the row and shows its details in the
    status line. The list is its own model: rows are painted on demand, never one component per
    preset. */
class PresetBrowserView : public juce::Component,
                          public juce::ListBoxModel
{
public:
    /** Reads "VeskLibrary" in the home folder when it has a preset index. */
    PresetBrowserView();
    ~PresetBrowserView() override;

    /** Shows the preset index of a library folder, with every filter (the kind too) cleared. */
    void loadLibrary (const juce::File& root);

    /** "instrument", "fx" or "" for every kind; the four boxes are rebuilt for that kind. */
    void setKindFilter (const std::string& kind);

    void setStatus (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    std::function<void()> onBack;
    std::function<void()> onShowPlugins;
    std::function<void (const vesk::library::BrowserCard&, const juce::File&, juce::ModifierKeys)> onLoadPreset;

    juce::File libraryRoot;
    std::vector<vesk::library::BrowserCard> cards;
    std::vector<int> visibleCards;
    int selectedCard = -1;
    int lastRowWidth = 0;
    juce::String categoryFilter, vendorFilter, productFilter, characterFilter;
    std::string kindFilter;

    BrowseTabs tabs;
    juce::TextButton backButton;
    juce::TextButton openLibraryButton;
    juce::Label countLabel;
    juce::Label statusLabel;
    juce::ComboBox categoryBox, vendorBox, productBox, characterBox;
    juce::ListBox list;
    EmptyState emptyState;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    /** The distinct non-empty values the four boxes offer, each in byte order. */
    struct FilterOptions
    {
        std::set<std::string, std::less<>> categories, vendors, products, characters;
    };

    void applyFilters();
    void rebuildFilterOptions();
    void gatherFilterOptions();
    void clearFilters();
    void chooseLibrary();

    void paintPresetText (juce::Graphics&, juce::Rectangle<int> column, const vesk::library::BrowserCard&);
    juce::String detailsOf (const vesk::library::BrowserCard&) const;

    // Gathered from `cards` once per library load, so that a kind change only refills the boxes
    // instead of walking every preset again.
    std::map<std::string, FilterOptions, std::less<>> optionsByKind;
    FilterOptions optionsOfEveryKind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserView)
};
