#pragma once

#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"
#include "tests/library/ScratchFolder.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Library folders for the browsers' tests, written with the library's own index writers into a
// scratch folder that serves as the test's home folder (so a browser's constructor finds
// "VeskLibrary" there and nowhere else).

namespace browsertest
{
namespace fs = std::filesystem;

/** HOME points at a fresh scratch folder while this lives. */
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const auto* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", scratch.path.c_str(), 1);
    }

    ~ScopedHome()
    {
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

    fs::path defaultLibrary() const { return scratch / "VeskLibrary"; }
    fs::path operator/ (const std::string& name) const { return scratch / name; }

    ScratchFolder scratch;
    std::optional<std::string> previous;
};

inline juce::File fileOf (const fs::path& path) { return juce::File (juce::String::fromUTF8 (path.c_str())); }

/** A library folder tree at `root` whose index files hold exactly these cards. */
inline void writeLibrary (const fs::path& root, const std::vector<vesk::library::BrowserCard>& presets,
                          const std::vector<vesk::library::PluginCard>& plugins)
{
    vesk::library::ensureLibraryDirectories (root);
    const vesk::library::LibraryLayout layout (root);
    ASSERT_TRUE (vesk::library::writeBrowserIndex (presets, layout));
    ASSERT_TRUE (vesk::library::writePluginIndex (plugins, layout));
}

/** A library whose index of one kind is the given text (the other index is missing). */
inline void writeIndexText (const fs::path& root, const char* indexName, const std::string& text)
{
    vesk::library::ensureLibraryDirectories (root);
    writeWholeFile (vesk::library::LibraryLayout (root).index / indexName, text);
}

inline vesk::library::PluginCard pluginCard (std::string vendor, std::string product, std::string type = "instrument")
{
    vesk::library::PluginCard card;
    card.pluginId = vendor + "__" + product;
    card.vendor = std::move (vendor);
    card.product = std::move (product);
    card.type = std::move (type);
    card.presetCount = 24;
    card.path = "/usr/lib/vst3/" + card.product + ".vst3";
    return card;
}

inline vesk::library::BrowserCard presetCard (std::string title, std::string category, std::string character,
                                              std::string vendor, std::string product, std::string kind = "instrument")
{
    vesk::library::BrowserCard card;
    card.presetId = "id-" + title;
    card.title = std::move (title);
    card.category = std::move (category);
    card.character = std::move (character);
    card.vendor = std::move (vendor);
    card.product = std::move (product);
    card.kind = std::move (kind);
    card.loadMechanism = "vesk_state";
    card.loadRef = "plugin-states/" + card.presetId + ".vststate";
    return card;
}

/** Writes `image` as a PNG file, making the folders above it. */
inline void writePng (const fs::path& file, const juce::Image& image)
{
    fs::create_directories (file.parent_path());
    fileOf (file).deleteFile();
    juce::FileOutputStream out (fileOf (file));
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** A green square as artwork inside the home library ("assets/plugins/inside.png") and another
    beside the library, outside it ("../outside.png" from the library root); gives the green. */
inline juce::Colour writeArtworkInsideAndOutside (const ScopedHome& home)
{
    const juce::Colour green (0xff00c000);
    juce::Image square (juce::Image::RGB, 64, 64, true);
    juce::Graphics (square).fillAll (green);
    writePng (home.defaultLibrary() / "assets" / "plugins" / "inside.png", square);
    writePng (home / "outside.png", square);
    return green;
}

/** The items of a combo box, in order, as the user sees them in its menu. */
inline std::vector<juce::String> itemsOf (const juce::ComboBox& box)
{
    std::vector<juce::String> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back (box.getItemText (i));
    return items;
}

/** Picks the item with this text, as a user choosing it from the menu would. */
inline void choose (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << "no item " << text;
}

/** A press and release at `x` (vertically centred) in a list row, with the given modifier keys, as
    JUCE delivers it to the row; false when the row is not on screen. */
inline bool tapRow (juce::ListBox& list, int row, int x, juce::ModifierKeys mods = {})
{
    juce::Component* rowComponent = nullptr;
    for (auto* child : list.getViewport()->getViewedComponent()->getChildren())
        if (list.getRowNumberOfComponent (child) == row)
            rowComponent = child;
    if (rowComponent == nullptr)
        return false;

    const auto event = viewtest::mouseEventAt (*rowComponent, { x, rowComponent->getHeight() / 2 }, mods);
    juce::Component::SafePointer<juce::Component> watch (rowComponent);
    rowComponent->mouseDown (event);
    if (watch != nullptr)
        rowComponent->mouseUp (event);
    return true;
}

/** Whether every child of `parent` has a size of at least zero. */
inline bool noNegativeSizes (const juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (child->getWidth() < 0 || child->getHeight() < 0)
            return false;
    return true;
}
} // namespace browsertest
