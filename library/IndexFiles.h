#pragma once

#include "library/IndexCards.h"
#include "library/LibraryLayout.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace vesk::library
{
/** Told after each card how many cards a read or write has handled so far, on the thread that
    runs it: a caller can show a long one moving. */
using CardCountCallback = std::function<void (std::size_t cards)>;

/** The cards of the index folder's "browser-index.json"; empty when there is no such file.
    Malformed JSON and members of the wrong type raise the JSON library's errors, with the texts
    of a parsed document's, though the file is read a piece at a time and no document is made. */
std::vector<BrowserCard> readBrowserIndex (const LibraryLayout& layout);

/** readBrowserIndex, telling `onCardRead` as the cards come: a file of 100,000 cards takes a moment. */
std::vector<BrowserCard> readBrowserIndexWithProgress (const LibraryLayout& layout, const CardCountCallback& onCardRead);

/** The cards of the index folder's "plugin-index.json"; empty when there is no such file. */
std::vector<PluginCard> readPluginIndex (const LibraryLayout& layout);

/** Replaces "browser-index.json" in the (existing) index folder with the bytes nlohmann::json's
    dump of the cards' document would give, written a piece at a time; false when it could not be
    written, the old file then being whole. Text that is not valid UTF-8 throws the dump's
    nlohmann::json::type_error, and the old file stays whole. */
[[nodiscard]] bool writeBrowserIndex (const std::vector<BrowserCard>& cards, const LibraryLayout& layout);

/** writeBrowserIndex, telling `onCardWritten` as the cards go out. */
[[nodiscard]] bool writeBrowserIndexWithProgress (const std::vector<BrowserCard>& cards, const LibraryLayout& layout,
                                                  const CardCountCallback& onCardWritten);

/** Replaces "plugin-index.json" in the (existing) index folder; same results as writeBrowserIndex. */
[[nodiscard]] bool writePluginIndex (const std::vector<PluginCard>& cards, const LibraryLayout& layout);
} // namespace vesk::library
