#pragma once

#include "library/LibraryLayout.h"
#include "library/Preset.h"
#include "library/Template.h"

#include <string>
#include <vector>

namespace vesk::library
{
/** A preset with what its loader needs beside it. */
struct LoadedPreset
{
    Preset preset; ///< the known fields only: `extras` stays empty
    std::string templateRef;
    std::string loadRef;
    std::string artworkPath; ///< "assets/plugins/…" relative to the library root, or ""
};

/** The stems of the presets folder's ".json" entries, in directory order; empty when the folder
    cannot be listed. */
std::vector<std::string> listPresetIds (const LibraryLayout& layout);

/** Writes the template (without its extras) when one is given, then the preset naming it. An id
    that is not one plain name throws std::invalid_argument before anything is written. */
void savePresetWithTemplate (const LibraryLayout& layout, Preset preset, const Template* presetTemplate);

/** Loads the preset `presetId` and finds its artwork in the asset manifest by its plug-in
    identity. An id that is not one plain name throws std::invalid_argument. */
LoadedPreset loadPresetWithArtwork (const LibraryLayout& layout, const std::string& presetId);
} // namespace vesk::library
