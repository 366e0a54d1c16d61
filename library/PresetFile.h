#pragma once

#include "library/Preset.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace vesk::library
{
/** Reads a preset file, keeping its unknown top-level members in `extras`. Throws
    std::runtime_error "no preset at <path>" when there is no regular file, the JSON library's
    parse and type errors unchanged, and std::runtime_error for a newer schema. */
Preset loadPreset (const std::filesystem::path& file);

/** Writes the preset with its `extras`, replacing the file whole or not at all. Throws the JSON
    library's type_error for text that is not valid UTF-8 and std::runtime_error
    "cannot write preset <path>" when the file cannot be written. */
void savePreset (const Preset& preset, const std::filesystem::path& file);

/** The known fields of a preset document; `extras` stays empty. */
Preset presetFromJson (nlohmann::json document);
/** The preset document without `extras`. */
nlohmann::json presetToJson (const Preset& preset);

Preset presetFromJsonText (const std::string& text);
/** The document dumped with an indent of 2 and no final newline; `extras` are not written. */
std::string presetToJsonText (const Preset& preset);

/** Throws std::runtime_error when the document's "schema_version" is newer than 1. */
void checkPresetSchemaVersion (const nlohmann::json& document);

/** The eleven top-level keys a preset document is read from. */
const std::set<std::string>& knownPresetKeys();
} // namespace vesk::library
