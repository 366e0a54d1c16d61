#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesk::library
{
enum class PresetKind : std::int32_t
{
    Instrument = 0,
    Fx = 1
};

/** "fx" for Fx, "instrument" for anything else. */
std::string presetKindText (PresetKind kind);
/** Exactly "fx" (case-sensitive) is Fx; every other text is Instrument. */
PresetKind presetKindFromText (const std::string& text);

/** The plug-in that plays a preset. */
struct PluginIdentity
{
    std::string format;
    std::string vendor;
    std::string product;
    std::string unique_id;
    std::string version;
    std::string path;
};

/** Where a preset came from. */
struct PresetSource
{
    std::string type;
    std::string source_ref;
    bool resolved = true;
};

/** How a preset's state is applied; with "vesk_state", `ref` names the state file in the library. */
struct PresetLoad
{
    std::string mechanism = "vesk_state";
    std::string ref;
    bool source_dependent = false;
};

struct CategoryEntry
{
    std::string category;
    std::string subcategory;
};

/** The descriptive metadata the browsers filter on. */
struct PresetMetadata
{
    std::string category;
    std::string subcategory;
    std::vector<CategoryEntry> categories;
    std::string description;
    std::string vendor;
    std::string product;
    std::string bank;
    std::string pack;
    std::string author;
    std::vector<std::string> tags;
    std::vector<std::string> character;
};

/** What the preset browser shows. */
struct PresetBrowserInfo
{
    std::string display_name;
    std::string hardware_label;
    std::string artwork_ref;
    std::string preview_audio_ref;
    bool favorite = false;
};

struct PresetProvenance
{
    std::string importer;
    std::string importer_version;
    std::string imported_at;
    float confidence = 1.0f;
};

/** One sound of one plug-in, as stored in one file of the library's presets folder. */
struct Preset
{
    std::string preset_id;
    std::string name;
    PresetKind kind = PresetKind::Instrument;
    PluginIdentity plugin_identity;
    PresetSource source;
    PresetLoad load;
    std::string template_ref; // the template_id of the preset's template, empty when it has none
    PresetMetadata metadata;
    PresetBrowserInfo browser;
    PresetProvenance provenance;
    /** Top-level members of the file that this program does not know, written back unchanged. */
    std::map<std::string, nlohmann::json> extras;
};
} // namespace vesk::library
