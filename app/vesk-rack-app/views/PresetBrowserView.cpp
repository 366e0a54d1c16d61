/*
 * Shows the preset index as a list with one row per preset, filtered by four combo boxes and by a
 * kind set from outside. Loading a library reads `cards` and gathers each kind's distinct
 * category, vendor, product and character values once. It then fills the boxes for the current
 * kind, and applyFilters builds `visibleCards`, the indices into `cards` that the rows show. The
 * row painter records the row width, which lets a click tell a tap on the LOAD pill from a tap
 * elsewhere. A LOAD tap goes out through onLoadPreset; any other tap selects the row and writes
 * its details into the status line.
 */
#include "app/vesk-rack-app/views/PresetBrowserView.h"

#include "app/vesk-rack-app/views/BrowserChrome.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/LibraryFolder.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "library/IndexFiles.h"

#include <set>
#include <string_view>

namespace
{
constexpr int presetRowHeight = 84;
// Measured from a row's right edge. The pill is 64 wide and sits inside the tile's 4-pixel and the
// content's 8-pixel right insets, so 64 + 8 + 4 = 76 runs exactly from the pill's left edge to the
// row edge.
constexpr int loadZoneWidth = 76;

// Calls an optional callback; an empty std::function would throw std::bad_function_call if called.
void raise (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// Title-and-hint pairs handed to showFilterResult, for an empty library and for filters that hide
// every preset.
const EmptyStateTexts emptyTexts { "No sounds yet", "Run Refresh Library in Setup to scan your installed plugins.",
                                  "No sounds match these filters", "Adjust or clear your filters to see more sounds." };

/** Whether one of the " · "-separated pieces of `list` is exactly `word` (splitDotList's cut, without
    building the pieces: this runs for every preset on every filter change). */
bool hasDotPiece (std::string_view list, std::string_view word)
{
    constexpr std::string_view separator = " \xc2\xb7 ";

    // Each piece runs from `start` to the next separator or to the end. For a list holding "warm"
    // then "dark" and the word "dark": "warm" fails, start moves past the separator, and the final
    // piece "dark" matches. A list with no separator is compared whole.
    for (std::string_view::size_type start = 0;;)
    {
        const auto found = list.find (separator, start);
        if (list.substr (start, found == std::string_view::npos ? std::string_view::npos : found - start) == word)
            return true;
        if (found == std::string_view::npos)
            return false;
        start = found + separator.size();
    }
}

// Keeps only the non-empty fields, in the order given, so joined lines get no doubled separators
// where fields are missing.
juce::StringArray nonEmpty (std::initializer_list<const std::string*> texts)
{
    juce::StringArray kept;
    for (const auto* text : texts)
        if (! text->empty())
            kept.add (fromUtf8 (*text));
    return kept;
}
} // namespace

PresetBrowserView::PresetBrowserView()
{
    tabs.onTabChanged = [this] (int tab)
    {
        // This browser is tab 0; choosing tab 1 asks the owner to switch to plugins.
        if (tab == 1)
            raise (onShowPlugins);
    };

    setUpBrowserChrome (backButton, openLibraryButton, countLabel, juce::Colour (Palette::secondaryText), statusLabel,
                        juce::Colour (Palette::text));
    backButton.onClick = [this] { raise (onBack); };
    openLibraryButton.onClick = [this] { chooseLibrary(); };

    categoryBox.setTextWhenNothingSelected ("All categories");
    vendorBox.setTextWhenNothingSelected ("All vendors");
    productBox.setTextWhenNothingSelected ("All products");
    characterBox.setTextWhenNothingSelected ("All character");

    // The box and its filter string are captured by reference; both are members, so the references
    // live as long as the view. Id 1 is the "All" entry that rebuildFilterOptions puts first and
    // id 0 is no selection, so both clear the filter.
    const auto wireBox = [this] (juce::ComboBox& box, juce::String& filter)
    {
        box.onChange = [this, &box, &filter]
        {
            filter = box.getSelectedId() > 1 ? box.getText() : juce::String();
            applyFilters();
        };
    };
    wireBox (categoryBox, categoryFilter);
    wireBox (vendorBox, vendorFilter);
    wireBox (productBox, productFilter);
    wireBox (characterBox, characterFilter);

    list.setModel (this);
    list.setRowHeight (presetRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (Palette::background));
    list.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));

    emptyState.onAction = [this] { clearFilters(); };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &tabs, &backButton, &openLibraryButton, &countLabel, &statusLabel, &categoryBox, &vendorBox,
             &productBox, &characterBox, &list })
        addAndMakeVisible (child);
    addChildComponent (emptyState);

    // The default library is read only when its preset index file exists.
    const auto root = defaultLibraryRoot();
    if (root.getChildFile ("index/browser-index.json").existsAsFile())
        loadLibrary (root);
}

PresetBrowserView::~PresetBrowserView() = default;

void PresetBrowserView::loadLibrary (const juce::File& root)
{
    libraryRoot = root;
    const auto failure = readLibraryIndex (root, cards, vesk::library::readBrowserIndex);
    // The kind is cleared on every load, so the boxes are filled with values from every kind.
    kindFilter.clear();

    // Gathered before the rebuild, because rebuildFilterOptions only reads the sets made here.
    gatherFilterOptions();
    rebuildFilterOptions();
    applyFilters();
    resized();

    // After the filters, which clear the status line.
    if (failure.isNotEmpty())
        setStatus (failure);
}

void PresetBrowserView::setKindFilter (const std::string& kind)
{
    kindFilter = kind;
    // Refilling the boxes also clears the four box filters, so the new kind starts with only
    // itself as a filter.
    rebuildFilterOptions();
    applyFilters();
}

void PresetBrowserView::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void PresetBrowserView::gatherFilterOptions()
{
    // The std::less<> comparator lets find take the string_view without first building a
    // std::string.
    const auto addIfNew = [] (std::set<std::string, std::less<>>& values, std::string_view value)
    {
        // Looking up before inserting copies a value only the first time it is seen.
        if (! value.empty() && values.find (value) == values.end())
            values.emplace (value);
    };

    optionsByKind.clear();
    for (const auto& card : cards)
    {
        // operator[] creates the kind's entry the first time it is seen, so every kind in `cards`
        // gets options even when all its fields are blank.
        auto& options = optionsByKind[card.kind];
        addIfNew (options.categories, card.category);
        addIfNew (options.vendors, card.vendor);
        addIfNew (options.products, card.product);
        // Character lists are split into single words, so the box offers the same pieces
        // hasDotPiece matches.
        for (const auto& word : splitDotList (card.character))
            addIfNew (options.characters, word);
    }

    optionsOfEveryKind = {};
    // The all-kinds options are the union of each kind's sets, so a value appears once however
    // many kinds share it.
    for (const auto& [kind, options] : optionsByKind)
    {
        optionsOfEveryKind.categories.insert (options.categories.begin(), options.categories.end());
        optionsOfEveryKind.vendors.insert (options.vendors.begin(), options.vendors.end());
        optionsOfEveryKind.products.insert (options.products.begin(), options.products.end());
        optionsOfEveryKind.characters.insert (options.characters.begin(), options.characters.end());
    }
}

void PresetBrowserView::rebuildFilterOptions()
{
    // An unknown kind gets boxes holding only their All entries, not every kind's values.
    static const FilterOptions noOptions;
    const auto* options = &optionsOfEveryKind;
    if (! kindFilter.empty())
    {
        const auto found = optionsByKind.find (kindFilter);
        options = found != optionsByKind.end() ? &found->second : &noOptions;
    }

    // Values take ids 2 and up in the sets' byte order; id 1 is the All entry, which the boxes'
    // onChange reads as no filter.
    const auto fill = [] (juce::ComboBox& box, const char* allEntry, const std::set<std::string, std::less<>>& values)
    {
        box.clear (juce::dontSendNotification);
        box.addItem (allEntry, 1);
        int id = 2;
        for (const auto& value : values)
            box.addItem (fromUtf8 (value), id++);
    };
    fill (categoryBox, "All categories", options->categories);
    fill (vendorBox, "All vendors", options->vendors);
    fill (productBox, "All products", options->products);
    fill (characterBox, "All character", options->characters);

    categoryFilter = vendorFilter = productFilter = characterFilter = juce::String();
}

void PresetBrowserView::applyFilters()
{
    const auto category = categoryFilter.toStdString();
    const auto vendor = vendorFilter.toStdString();
    const auto product = productFilter.toStdString();
    const auto character = characterFilter.toStdString();

    visibleCards.clear();
    for (int i = 0; i < (int) cards.size(); ++i)
    {
        const auto& card = cards[(size_t) i];
        // A preset is shown only when it passes every active test, and an empty filter disables
        // its test. Character must equal one whole piece of the card's list, not a substring of
        // it.
        if ((! kindFilter.empty() && card.kind != kindFilter)
            || (! category.empty() && card.category != category)
            || (! vendor.empty() && card.vendor != vendor)
            || (! product.empty() && card.product != product)
            || (! character.empty() && ! hasDotPiece (card.character, character)))
            continue;
        visibleCards.push_back (i);
    }

    // The selection is dropped on every filter change, because the selected card may no longer be
    // listed.
    selectedCard = -1;
    showFilterResult ((int) visibleCards.size(), (int) cards.size(), "presets", emptyTexts, countLabel, statusLabel, list,
                      emptyState);
}

void PresetBrowserView::clearFilters()
{
    // The kind is left alone; only setKindFilter and loadLibrary change it.
    for (auto* box : { &categoryBox, &vendorBox, &productBox, &characterBox })
        box->setSelectedId (1, juce::dontSendNotification);
    categoryFilter = vendorFilter = productFilter = characterFilter = juce::String();
    applyFilters();
}

void PresetBrowserView::chooseLibrary()
{
    chooseLibraryFolder (chooser, libraryRoot, [this] (const juce::File& folder) { loadLibrary (folder); });
}

void PresetBrowserView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
}

void PresetBrowserView::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto topBar = area.removeFromTop (40);
    layOutBrowserBar (topBar, backButton, tabs, openLibraryButton);
    countLabel.setBounds (topBar.removeFromRight (160));

    area.removeFromTop (8);
    auto filterRow = area.removeFromTop (32);
    // Below 24 pixels the three gaps take everything and the boxes get nothing, never less.
    const int boxWidth = juce::jmax (0, (area.getWidth() - 24) / 4);
    categoryBox.setBounds (filterRow.removeFromLeft (boxWidth));
    filterRow.removeFromLeft (8);
    vendorBox.setBounds (filterRow.removeFromLeft (boxWidth));
    filterRow.removeFromLeft (8);
    productBox.setBounds (filterRow.removeFromLeft (boxWidth));
    filterRow.removeFromLeft (8);
    characterBox.setBounds (filterRow);

    area.removeFromTop (8);
    statusLabel.setBounds (area.removeFromBottom (30));
    area.removeFromBottom (6);

    list.setBounds (area);
    emptyState.setBounds (area);
}

int PresetBrowserView::getNumRows()
{
    // One row per visible preset, with no grid packing.
    return (int) visibleCards.size();
}

void PresetBrowserView::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    if (rowNumber < 0 || rowNumber >= (int) visibleCards.size())
        return;

    // Recorded because listBoxItemClicked receives no row width, and it needs one to find the LOAD
    // zone.
    lastRowWidth = width;
    const auto cardIndex = visibleCards[(size_t) rowNumber];
    const auto& card = cards[(size_t) cardIndex];
    // Compared by card index, not row, so the highlight follows the preset while it stays listed.
    const bool selected = cardIndex == selectedCard;

    // The tile is inset 4 pixels at the sides and 3 at top and bottom, and clamped to zero size
    // for tiny rows.
    const juce::Rectangle<int> tile (4, 3, juce::jmax (0, width - 8), juce::jmax (0, height - 6));
    g.setColour (juce::Colour (selected ? Palette::raised : Palette::surface));
    g.fillRoundedRectangle (tile.toFloat(), 8.0f);
    if (selected)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.drawRoundedRectangle (tile.toFloat(), 8.0f, 1.5f);
    }

    auto content = tile.reduced (8, 6);
    auto column = content;
    // The art is a square as tall as the content, or as wide as the content when the row is
    // narrower than it is tall.
    const auto art = column.removeFromLeft (juce::jmin (content.getWidth(), content.getHeight()));
    paintCardArt (g, art, loadCardImage (libraryRoot, card.imageRef), {}, card.product);
    column.removeFromLeft (10);

    // The pill sits 14 pixels inside the content at the top and at the bottom.
    const auto pillStrip = column.removeFromRight (64);
    const juce::Rectangle<int> pill (pillStrip.getX(), content.getY() + 14, pillStrip.getWidth(),
                                     juce::jmax (0, content.getHeight() - 28));
    g.setColour (juce::Colour (Palette::accent));
    g.fillRoundedRectangle (pill.toFloat(), 6.0f);
    g.setColour (juce::Colour (Palette::background));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("LOAD", pill, juce::Justification::centred, true);
    column.removeFromRight (8);

    // A favourite's star takes 24 pixels from the text column's right side before the text is laid
    // out.
    if (card.favorite)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        g.drawText (juce::String::fromUTF8 ("\xe2\x98\x85"), column.removeFromRight (24), // ★
                    juce::Justification::centredTop, true);
    }

    paintPresetText (g, column, card);
}

void PresetBrowserView::paintPresetText (juce::Graphics& g, juce::Rectangle<int> column,
                                         const vesk::library::BrowserCard& card)
{
    auto characterLine = fromUtf8 (card.category);
    // Category and character share a line, with a four-space gap only when both are present.
    if (! card.character.empty())
        characterLine << (card.category.empty() ? "" : "    ") << fromUtf8 (card.character);

    const auto sourceLine = nonEmpty ({ &card.vendor, &card.product, &card.bank, &card.pack, &card.author })
                                .joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));

    drawCardTextLine (g, column, 23, juce::Colour (Palette::text), juce::Font (16.0f, juce::Font::bold),
                      fromUtf8 (card.title));
    drawCardTextLine (g, column, 17, juce::Colour (Palette::secondaryText), juce::Font (12.5f), characterLine);
    drawCardTextLine (g, column, 16, juce::Colour (Palette::dimText), juce::Font (11.5f), sourceLine);
}

juce::String PresetBrowserView::detailsOf (const vesk::library::BrowserCard& card) const
{
    // The title comes first, then the non-empty fields in this order, joined with a wider
    // separator than the row's source line uses.
    auto parts = nonEmpty ({ &card.category, &card.character, &card.vendor, &card.product, &card.bank, &card.pack,
                             &card.author });
    parts.insert (0, fromUtf8 (card.title)); // the title leads even when it is empty
    return parts.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
}

void PresetBrowserView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= (int) visibleCards.size())
        return;

    // Any tap selects the row, so a LOAD tap also highlights the preset it loads.
    selectedCard = visibleCards[(size_t) row];
    list.repaint();

    // lastRowWidth stays 0 until a row is painted, so no tap counts as LOAD before then. For a
    // width of 600, a tap at x 524 or more is a LOAD tap.
    if (lastRowWidth > 0 && e.x >= lastRowWidth - loadZoneWidth)
    {
        if (onLoadPreset)
        {
            // A copy: the handler may reload the library, which replaces `cards` under a reference.
            const auto card = cards[(size_t) selectedCard];
            // The state file is the card's loadRef resolved under the library root.
            onLoadPreset (card, libraryRoot.getChildFile (fromUtf8 (card.loadRef)), e.mods);
        }
        // Returns even without a handler, so a LOAD tap never writes details into the status line.
        return;
    }

    setStatus (detailsOf (cards[(size_t) selectedCard]));
}
