#pragma once

#include "library/IndexCards.h"
#include "library/LibraryLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk::library
{
/** What buildBrowserIndex makes of a library folder. */
struct LibraryIndex
{
    std::vector<BrowserCard> cards; ///< in preset-walk order
    std::vector<PluginCard> plugins; ///< by vendor, then product
};

/** One plug-in's tally while the presets are walked. */
struct PluginAggregate
{
    std::string vendor; ///< the three texts come from the plug-in's first preset card
    std::string product;
    std::string imageRef;
    std::int32_t presetCount = 0;
    std::array<std::int32_t, 2> kindCounts {}; ///< instrument presets, fx presets
    std::vector<std::string> categories; ///< distinct, first-seen order
};

/** Asset key (or version-stripped asset key) to image path relative to the library root. */
using ImageMap = std::map<std::string, std::string>;

/** How far a build has come, told on the thread that runs it, so that a long build can be shown
    moving. Presets are counted as the presets folder's ".json" files: first as they are found,
    then as they are read, then as they are put in their place in the index. `total` is the number
    found; a count never falls, may be told again unchanged, and ends at the total. Unset callbacks
    are not called. */
struct IndexBuildProgress
{
    std::function<void (std::size_t found)> onPresetFound;
    std::function<void (std::size_t read, std::size_t total)> onPresetsRead;
    std::function<void (std::size_t indexed, std::size_t total)> onPresetsIndexed;
};

/** Builds both indexes from the library's presets, templates, asset manifest and registry; writes
    nothing. A malformed manifest or registry raises the JSON library's error. */
LibraryIndex buildBrowserIndex (const LibraryLayout& layout, const IndexBuildProgress& progress = {});

/** Merges the registry's plug-ins into `cards`: a match (by normalised vendor) becomes "both",
    an unmatched plug-in a new "vst3_scan" card. */
void mergePluginRegistry (std::vector<PluginCard>& cards, const LibraryLayout& layout,
                          const ImageMap& exactImages, const ImageMap& strippedImages);

/** Sorts by vendor, then product, as bytes; cards equal in both come in no fixed order. */
void sortPluginCards (std::vector<PluginCard>& cards);

/** The exact map's image for `key`, else the stripped map's for stripVersionSuffix (key), else "". */
std::string lookupImageRef (const ImageMap& exactImages, const ImageMap& strippedImages, const std::string& key);

/** `key` without the digits of a trailing "v" + number ("synth-v12" gives "synth-v"); else unchanged. */
std::string stripVersionSuffix (const std::string& key);

/** The parts joined with " · "; an empty part still adds its separator after a non-empty start. */
std::string joinWithMiddleDot (const std::vector<std::string>& parts);
} // namespace vesk::library
