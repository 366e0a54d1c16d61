#pragma once

#include "library/IndexCards.h"
#include "library/LibraryLayout.h"

#include <vector>

namespace vesk::library
{
/** The cards of the index folder's "browser-index.json"; empty when there is no such file.
    Malformed JSON and members of the wrong type raise the JSON library's errors. */
std::vector<BrowserCard> readBrowserIndex (const LibraryLayout& layout);

/** The cards of the index folder's "plugin-index.json"; empty when there is no such file. */
std::vector<PluginCard> readPluginIndex (const LibraryLayout& layout);

/** Replaces "browser-index.json" in the (existing) index folder; false when it could not be
    written, the old file then being whole. Text that is not valid UTF-8 throws
    nlohmann::json::type_error before anything is written. */
[[nodiscard]] bool writeBrowserIndex (const std::vector<BrowserCard>& cards, const LibraryLayout& layout);

/** Replaces "plugin-index.json" in the (existing) index folder; same results as writeBrowserIndex. */
[[nodiscard]] bool writePluginIndex (const std::vector<PluginCard>& cards, const LibraryLayout& layout);
} // namespace vesk::library
