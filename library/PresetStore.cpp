/*
 * Keeps presets and their templates as JSON files named after their ids in the library's presets
 * and templates folders. Every id is checked with isPlainName before it is joined into a path, and
 * loading a preset also looks up plug-in artwork in the asset manifest by vendor and product.
 */
#include "library/PresetStore.h"

#include "library/AssetKey.h"
#include "library/AssetManifest.h"
#include "library/PlainName.h"
#include "library/PresetFile.h"
#include "library/TemplateFile.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace vesk::library
{
namespace
{
namespace fs = std::filesystem;

/** Ids become file names: one that is empty or holds a separator or ".." would write or read
    outside the library's folders. */
void requirePlainId (const std::string& id, const char* what)
{
    if (! isPlainName (id))
        throw std::invalid_argument (std::string (what) + " \"" + id
                                     + "\" is not a plain name and cannot be used as a file name");
}
} // namespace

std::vector<std::string> listPresetIds (const LibraryLayout& layout)
{
    std::vector<std::string> ids;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the list then stops
    // where the error came, possibly empty.
    fs::directory_iterator entry (layout.presets, error);
    const fs::directory_iterator end;

    for (; ! error && entry != end; entry.increment (error))
        if (entry->path().extension() == ".json")
            ids.push_back (entry->path().stem().string());

    return ids;
}

void savePresetWithTemplate (const LibraryLayout& layout, Preset preset, const Template* presetTemplate)
{
    // Both ids are checked before anything is written, so a bad template id leaves both files
    // untouched.
    requirePlainId (preset.preset_id, "preset id");
    if (presetTemplate != nullptr)
        requirePlainId (presetTemplate->template_id, "template id");

    if (presetTemplate != nullptr)
    {
        // The template is saved without its extras, and before the preset, whose template_ref is
        // then set to its id.
        auto known = *presetTemplate;
        known.extras.clear();
        saveTemplate (known, layout.templates / (known.template_id + ".json"));
        preset.template_ref = known.template_id;
    }

    savePreset (preset, layout.presets / (preset.preset_id + ".json"));
}

LoadedPreset loadPresetWithArtwork (const LibraryLayout& layout, const std::string& presetId)
{
    requirePlainId (presetId, "preset id");

    auto loaded = loadPreset (layout.presets / (presetId + ".json"));
    loaded.extras.clear();

    LoadedPreset result;
    result.templateRef = loaded.template_ref;
    result.loadRef = loaded.load.ref;

    const auto& identity = loaded.plugin_identity;
    if (! identity.vendor.empty() || ! identity.product.empty())
    {
        const auto key = assetKey (identity.vendor, identity.product);
        for (const auto& record : readAssetManifest (layout.assets / "manifest.json").assets)
        {
            // The reference becomes a path under the library root, so an odd one is passed over.
            if (assetKey (record.vendor, record.product) == key && isPluginArtworkRef (record.ref))
            {
                // The path is relative to the library root: ref "plugins/x.png" gives
                // "assets/plugins/x.png"; the first matching record wins.
                result.artworkPath = "assets/" + record.ref;
                break;
            }
        }
    }

    result.preset = std::move (loaded);
    return result;
}
} // namespace vesk::library
