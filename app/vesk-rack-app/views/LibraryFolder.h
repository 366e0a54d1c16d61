#pragma once

#include "library/LibraryLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <exception>
#include <functional>
#include <memory>

// What both library browsers do with the folder they show: where it is by default, how its index
// is read without ever taking the program down, and how another one is chosen.

/** "VeskLibrary" in the user's home folder. */
juce::File defaultLibraryRoot();

/** The layout of a library root, made from the root's full UTF-8 path text. */
vesk::library::LibraryLayout layoutOf (const juce::File& root);

/** Reads an index into `cards` with `read` (layout → cards). A malformed, wrongly typed or
    unreadable index leaves `cards` empty and gives the status line that says why; "" when the
    index was read (or is missing, which reads as no cards). */
template <typename Cards, typename Reader>
juce::String readLibraryIndex (const juce::File& root, Cards& cards, Reader read)
{
    try
    {
        cards = read (layoutOf (root));
        return {};
    }
    catch (const std::exception& e)
    {
        cards.clear();
        return juce::String ("Couldn't read the library index: ") + juce::String::fromUTF8 (e.what());
    }
}

/** Opens the folder chooser "Select a Vesk Library folder" at `currentRoot` when that is a folder,
    else at the home folder; it replaces (and so closes) any earlier `chooser`. `onChosen` gets the
    folder the user picked; a cancel, or a pick that is no existing folder, calls nothing. */
void chooseLibraryFolder (std::unique_ptr<juce::FileChooser>& chooser, const juce::File& currentRoot,
                          std::function<void (const juce::File&)> onChosen);
