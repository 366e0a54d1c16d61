/*
 * Shows the plug-in index as a grid of cards drawn inside a ListBox, where each list row holds
 * `columns` cards side by side. Loading a library fills `cards` and rebuilds the vendor box.
 * applyFilters then turns the kind, vendor and wrapper choices into `visibleCards`: indices into
 * `cards` that both the row painter and the click handler read. resized derives the column count
 * and row height from the width, so the rows depend on the layout as well as on the filters. A tap
 * on a card is only reported through onPluginCardClicked.
 */
#include "app/vesk-rack-app/views/PluginBrowser.h"

#include "app/vesk-rack-app/views/BrowserChrome.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/LibraryFolder.h"
#include "library/IndexFiles.h"

#include <cmath>
#include <set>

namespace
{
constexpr juce::uint32 gridBackground = 0xff0e0f12;
constexpr juce::uint32 cardTitleText = 0xffe5e7eb;
constexpr juce::uint32 cardVendorText = 0xff9aa0aa;
constexpr juce::uint32 cardDetailText = 0xff6b7280;
// Radio group id shared by the three kind buttons, so JUCE keeps only one of them toggled on.
constexpr int kindRadioGroup = 11;
// Narrowest a cell gets once the list is at least this wide: resized fits as many whole cells of
// this width as it can, never fewer than one.
constexpr int cellWidth = 200;

// Calls an optional callback; an empty std::function would throw std::bad_function_call if called.
void raise (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// Two title-and-hint pairs handed to showFilterResult: one for a library with no plugins, one for
// filters that hide every card.
const EmptyStateTexts emptyTexts { "No plugins yet", "Run Refresh Library in Setup to scan your installed plugins.",
                                  "No plugins match these filters",
                                  "Adjust or clear your filters to see more plugins." };
} // namespace

PluginBrowser::PluginBrowser()
{
    // Tab 1 is this browser's own tab; choosing tab 0 asks the owner to switch to presets.
    tabs.setSelectedTab (1);
    tabs.onTabChanged = [this] (int tab)
    {
        if (tab == 0)
            raise (onShowPresets);
    };

    setUpBrowserChrome (backButton, openLibraryButton, countLabel, juce::Colour (cardVendorText), statusLabel,
                        juce::Colour (cardTitleText));
    backButton.onClick = [this] { raise (onBack); };
    openLibraryButton.onClick = [this] { chooseLibrary(); };

    loadFileButton.setButtonText (juce::String::fromUTF8 ("Load .vst3 file\xe2\x80\xa6"));
    loadFileButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff175e58));
    loadFileButton.onClick = [this] { raise (onLoadPluginFile); };

    allButton.setButtonText ("All");
    instrumentButton.setButtonText ("Instrument");
    fxButton.setButtonText ("FX");
    for (auto* kindButton : { &allButton, &instrumentButton, &fxButton })
    {
        kindButton->setClickingTogglesState (true);
        kindButton->setRadioGroupId (kindRadioGroup);
    }
    // All starts on; dontSendNotification keeps its onClick, and so applyFilters, from running
    // before any cards exist.
    allButton.setToggleState (true, juce::dontSendNotification);
    allButton.onClick = [this] { chooseKind ({}); };
    instrumentButton.onClick = [this] { chooseKind ("instrument"); };
    fxButton.onClick = [this] { chooseKind ("fx"); };

    showWrappersButton.setButtonText ("Show wrappers");
    showWrappersButton.setClickingTogglesState (true);
    showWrappersButton.onClick = [this]
    {
        showWrappers = showWrappersButton.getToggleState();
        applyFilters();
    };

    vendorBox.setTextWhenNothingSelected ("All vendors");
    vendorBox.onChange = [this]
    {
        // Id 1 is the "All vendors" entry that rebuildVendorList puts first, and id 0 means
        // nothing chosen; both clear the filter, so only ids 2 and up filter by the shown text.
        vendorFilter = vendorBox.getSelectedId() > 1 ? vendorBox.getText() : juce::String();
        applyFilters();
    };

    // The browser is its own model: the list calls getNumRows, paintListBoxItem and
    // listBoxItemClicked back on this object.
    list.setModel (this);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (gridBackground));
    list.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    list.setRowHeight (rowHeight);

    emptyState.onAction = [this] { clearFilters(); };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &tabs, &backButton, &openLibraryButton, &loadFileButton, &allButton, &instrumentButton, &fxButton,
             &showWrappersButton, &countLabel, &statusLabel, &vendorBox, &list })
        addAndMakeVisible (child);
    // The empty state starts hidden and is shown only through the filter result.
    addChildComponent (emptyState);

    // The default library is read only when its plug-in index file exists, so a first run without
    // one shows an empty grid and no failure status.
    const auto root = defaultLibraryRoot();
    if (root.getChildFile ("index/plugin-index.json").existsAsFile())
        setLibraryRoot (root);
}

PluginBrowser::~PluginBrowser() = default;

void PluginBrowser::setLibraryRoot (const juce::File& root)
{
    libraryRoot = root;
    // `cards` is replaced, and the returned text is non-empty only on failure; it is shown last.
    const auto failure = readLibraryIndex (root, cards, vesk::library::readPluginIndex);

    // The vendor list is rebuilt, dropping the old vendor filter, before applyFilters, so the new
    // cards are never filtered by a vendor the new library may lack; resized then recomputes rows
    // for the new count.
    rebuildVendorList();
    applyFilters();
    resized();

    // After the filters, which clear the status line.
    if (failure.isNotEmpty())
        setStatus (failure);
}

void PluginBrowser::setKindFilter (const std::string& kind)
{
    // A non-empty kind locks it: the kind buttons are hidden and clearFilters leaves the kind
    // alone. An empty string unlocks it and shows every kind.
    kindLocked = ! kind.empty();
    kindFilter = fromUtf8 (kind);

    // Set without notification, so the buttons' onClick handlers do not overwrite kindFilter.
    allButton.setToggleState (kind.empty(), juce::dontSendNotification);
    instrumentButton.setToggleState (kind == "instrument", juce::dontSendNotification);
    fxButton.setToggleState (kind == "fx", juce::dontSendNotification);
    for (auto* kindButton : { &allButton, &instrumentButton, &fxButton })
        kindButton->setVisible (! kindLocked);

    resized();
    applyFilters();
}

void PluginBrowser::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void PluginBrowser::chooseKind (const juce::String& kind)
{
    kindFilter = kind;
    applyFilters();
}

// Lower-cases ASCII letters only, leaving other UTF-8 bytes untouched. Host names then match
// anywhere in the product, the MPC names only as the whole name: "Komplete Kontrol Rack" matches,
// "MPC Beats FX" does not.
bool PluginBrowser::isWrapper (const std::string& product)
{
    auto lower = product;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    for (const char* hostName : { "komplete kontrol", "analog lab", "maschine", "reason rack" })
        if (lower.find (hostName) != std::string::npos)
            return true;

    return lower == "mpc" || lower == "mpc beats" || lower == "mpc plugin";
}

void PluginBrowser::applyFilters()
{
    const auto kind = kindFilter.toStdString();
    const auto vendor = vendorFilter.toStdString();

    // Each card must pass all three tests, and an empty kind or vendor string disables its test.
    // The indices stay in `cards` order, so the grid shows cards in index order.
    visibleCards.clear();
    for (int i = 0; i < (int) cards.size(); ++i)
    {
        const auto& card = cards[(size_t) i];
        // With the switch off, a product such as "Maschine 2" is dropped because its lower-cased
        // name contains a host name.
        if (! showWrappers && isWrapper (card.product))
            continue;
        if (! kind.empty() && card.type != kind)
            continue;
        if (! vendor.empty() && card.vendor != vendor)
            continue;
        visibleCards.push_back (i);
    }

    showFilterResult ((int) visibleCards.size(), (int) cards.size(), "plugins", emptyTexts, countLabel, statusLabel, list,
                      emptyState);
}

void PluginBrowser::rebuildVendorList()
{
    // std::set removes duplicates and sorts vendors in byte order, so ids 2, 3 and up follow that
    // order. Blank vendors get no entry, so their cards show only under All vendors.
    std::set<std::string> vendors;
    for (const auto& card : cards)
        if (! card.vendor.empty())
            vendors.insert (card.vendor);

    vendorBox.clear (juce::dontSendNotification);
    vendorBox.addItem ("All vendors", 1);
    int id = 2;
    for (const auto& vendor : vendors)
        vendorBox.addItem (fromUtf8 (vendor), id++);

    // The box was just cleared, so any old vendor choice is gone; the filter is dropped to stay in
    // step with it.
    vendorFilter = {};
}

void PluginBrowser::clearFilters()
{
    vendorBox.setSelectedId (1, juce::dontSendNotification);
    vendorFilter = {};

    // A locked kind is kept, since its buttons are hidden and only setKindFilter may change it.
    if (! kindLocked)
    {
        kindFilter = {};
        allButton.setToggleState (true, juce::dontSendNotification);
    }

    applyFilters();
}

void PluginBrowser::chooseLibrary()
{
    // The picked folder is loaded through setLibraryRoot, like the default library.
    chooseLibraryFolder (chooser, libraryRoot, [this] (const juce::File& folder) { setLibraryRoot (folder); });
}

void PluginBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (gridBackground));
}

void PluginBrowser::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto topBar = area.removeFromTop (40);
    layOutBrowserBar (topBar, backButton, tabs, openLibraryButton);
    topBar.removeFromLeft (8);
    loadFileButton.setBounds (topBar.removeFromLeft (150));
    countLabel.setBounds (topBar.removeFromRight (150));
    topBar.removeFromRight (8);
    vendorBox.setBounds (topBar.removeFromRight (180));

    area.removeFromTop (8);
    auto filterRow = area.removeFromTop (32);
    showWrappersButton.setBounds (filterRow.removeFromRight (140));
    // Kind buttons get bounds only while unlocked; while locked they are hidden and keep their old
    // bounds.
    if (! kindLocked)
    {
        allButton.setBounds (filterRow.removeFromLeft (70));
        filterRow.removeFromLeft (6);
        instrumentButton.setBounds (filterRow.removeFromLeft (120));
        filterRow.removeFromLeft (6);
        fxButton.setBounds (filterRow.removeFromLeft (70));
    }

    area.removeFromTop (8);
    statusLabel.setBounds (area.removeFromBottom (28));
    area.removeFromBottom (6);

    // Cells split the width evenly, and a row is 1.15 times a cell's width tall. For an 880-pixel
    // area: 880 / 200 gives 4 columns, 880 / 4 = 220, so rows are 253 pixels.
    columns = juce::jmax (1, area.getWidth() / cellWidth);
    rowHeight = (int) std::round ((double) (area.getWidth() / columns) * 1.15);
    list.setRowHeight (rowHeight);

    list.setBounds (area);
    emptyState.setBounds (area);
    // Makes the list ask getNumRows again, which depends on the new column count.
    list.updateContent();
}

int PluginBrowser::getNumRows()
{
    if (columns <= 0)
        return 0;

    // Rounds up so a partial last line still gets a row: 9 cards in 4 columns give (9 + 3) / 4 = 3
    // rows.
    return ((int) visibleCards.size() + columns - 1) / columns;
}

void PluginBrowser::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    if (columns <= 0)
        return;

    const int cw = width / columns;
    for (int i = 0; i < columns; ++i)
    {
        // Row r shows visibleCards r*columns onward; the loop stops at the first index past the
        // end, leaving the last row's remaining cells as plain background.
        const auto index = (size_t) rowNumber * (size_t) columns + (size_t) i;
        if (rowNumber < 0 || index >= visibleCards.size())
            break;

        paintPluginCard (g, { cw * i, 0, cw, height }, cards[(size_t) visibleCards[index]]);
    }
}

void PluginBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (columns <= 0 || row < 0 || e.x < 0)
        return;

    // The same cell width the rows are painted with: a row is as wide as the list's content,
    // which the vertical scroll bar narrows.
    const int cw = list.getViewport()->getViewedComponent()->getWidth() / columns;
    // A click in the leftover pixels past the last whole cell gives a column of `columns` or more
    // and is ignored. For example, width 850 with 4 columns gives cw 212, and x 849 falls in
    // column 4 and is dropped.
    const int column = cw <= 0 ? 0 : e.x / cw;
    if (column >= columns)
        return;

    const auto index = (size_t) row * (size_t) columns + (size_t) column;
    if (index >= visibleCards.size() || ! onPluginCardClicked)
        return;

    // A copy: the handler may reload the library, which replaces `cards` under a reference.
    const auto card = cards[(size_t) visibleCards[index]];
    onPluginCardClicked (card, e.mods);
}

void PluginBrowser::paintPluginCard (juce::Graphics& g, juce::Rectangle<int> cell, const vesk::library::PluginCard& card)
{
    juce::Rectangle<int> artBox, textBox;
    paintCardFrame (g, cell, false, artBox, textBox);
    paintCardArt (g, artBox, loadCardImage (libraryRoot, card.imageRef), card.product, card.pluginId);

    if (isWrapper (card.product))
    {
        // The badge is 74 by 18 pixels in the art box's top-right corner, 6 pixels in.
        const auto badge = artBox.reduced (6).removeFromTop (18).removeFromRight (74);
        g.setColour (juce::Colour (0xcc14151a));
        g.fillRoundedRectangle (badge.toFloat(), 4.0f);
        g.setColour (juce::Colour (0xffd9a05b));
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawText ("WRAPPER", badge, juce::Justification::centred, true);
    }

    drawCardTextLine (g, textBox, 20, juce::Colour (cardTitleText), juce::Font (15.0f, juce::Font::bold),
                      fromUtf8 (card.product));
    drawCardTextLine (g, textBox, 16, juce::Colour (cardVendorText), juce::Font (12.0f), fromUtf8 (card.vendor));
    // Detail line: the preset count, then the plug-in type.
    drawCardTextLine (g, textBox, 15, juce::Colour (cardDetailText), juce::Font (11.5f),
                      juce::String (card.presetCount) + juce::String::fromUTF8 (" presets \xc2\xb7 ")
                          + fromUtf8 (card.type));
}
