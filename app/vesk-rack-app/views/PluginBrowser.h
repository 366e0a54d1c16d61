#pragma once

#include "app/vesk-rack-app/views/BrowseTabs.h"
#include "app/vesk-rack-app/views/EmptyState.h"
#include "library/IndexCards.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The library's plug-ins as a grid of cards, filtered by kind, vendor and the wrapper switch. A
    tap on a card only reports it (with the tap's modifier keys); the controller does the loading
    and writes its progress back through setStatus. The list is its own model: one list row per
    grid line, painted on demand. */
class PluginBrowser : public juce::Component,
                      public juce::ListBoxModel
{
public:
    /** Reads "VeskLibrary" in the home folder when it has a plug-in index. */
    PluginBrowser();
    ~PluginBrowser() override;

    /** Shows the plug-in index of another library folder; the kind, its lock and the wrapper
        switch stay, the vendor choice goes. */
    void setLibraryRoot (const juce::File& root);

    /** "instrument" or "fx" fixes the kind and hides the kind buttons; "" releases it. */
    void setKindFilter (const std::string& kind);

    void setStatus (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    std::function<void()> onBack;
    std::function<void()> onShowPresets;
    std::function<void()> onLoadPluginFile;
    std::function<void (const vesk::library::PluginCard&, juce::ModifierKeys)> onPluginCardClicked;

    juce::File libraryRoot;
    std::vector<vesk::library::PluginCard> cards;
    std::vector<int> visibleCards;
    juce::String kindFilter;
    juce::String vendorFilter;
    bool kindLocked = false;
    bool showWrappers = false;

    BrowseTabs tabs;
    juce::TextButton backButton;
    juce::TextButton openLibraryButton;
    juce::TextButton loadFileButton;
    juce::TextButton allButton, instrumentButton, fxButton;
    juce::TextButton showWrappersButton;
    juce::Label countLabel;
    juce::Label statusLabel;
    juce::ComboBox vendorBox;
    juce::ListBox list;
    EmptyState emptyState;
    int columns = 4;
    int rowHeight = 200;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void applyFilters();
    void rebuildVendorList();
    void clearFilters();
    void chooseLibrary();
    static bool isWrapper (const std::string& product);
    void paintPluginCard (juce::Graphics&, juce::Rectangle<int> cell, const vesk::library::PluginCard&);

    void chooseKind (const juce::String& kind);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBrowser)
};
