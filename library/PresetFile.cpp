/*
 * Converts presets between the Preset struct, JSON documents, JSON text and files. Reading goes
 * through presetFromDocument, which checks the schema version first and then fills each section
 * only when its key is present, leaving the struct defaults otherwise. Writing builds a fresh
 * document in presetToJson, leaving out the browser, metadata and provenance sections when they
 * hold nothing. Only loadPreset and savePreset carry the unknown top-level members: loadPreset
 * collects them against knownPresetKeys, and savePreset lays them over the written document.
 */
#include "library/PresetFile.h"

#include "library/JsonFileAccess.h"
#include "library/RecordJson.h"

#include <stdexcept>

namespace vesk::library
{
using nlohmann::json;
using namespace recordjson;

namespace
{
// Each section reader takes the sub-object found under its key; the member names read here are the
// same ones presetToJson writes for the section.
PluginIdentity readPluginIdentity (const json& object)
{
    PluginIdentity identity;
    identity.format = readString (object, "format");
    identity.vendor = readString (object, "vendor");
    identity.product = readString (object, "product");
    identity.unique_id = readString (object, "unique_id");
    identity.version = readString (object, "version");
    identity.path = readString (object, "path");
    return identity;
}

PresetSource readSource (const json& object)
{
    PresetSource source;
    source.type = readString (object, "type");
    // Members read with readOptionalString are the ones presetToJson writes through stringOrNull.
    source.source_ref = readOptionalString (object, "source_ref");
    source.resolved = readBool (object, "resolved", true);
    return source;
}

PresetLoad readLoad (const json& object)
{
    PresetLoad load;
    load.mechanism = readString (object, "mechanism", "vesk_state");
    load.ref = readOptionalString (object, "ref");
    load.source_dependent = readBool (object, "source_dependent", false);
    return load;
}

PresetMetadata readMetadata (const json& object)
{
    PresetMetadata metadata;
    metadata.category = readString (object, "category");
    metadata.subcategory = readString (object, "subcategory");
    metadata.description = readString (object, "description");
    metadata.vendor = readString (object, "vendor");
    metadata.product = readString (object, "product");
    metadata.bank = readString (object, "bank");
    metadata.pack = readString (object, "pack");
    metadata.author = readString (object, "author");

    // Older importers wrote odd values here; anything but an array is passed over quietly.
    const auto categories = object.find ("categories");
    // Each element becomes one CategoryEntry from its "category" and "subcategory" members.
    if (categories != object.end() && categories->is_array())
        for (const auto& element : *categories)
            metadata.categories.push_back ({ readString (element, "category"), readString (element, "subcategory") });

    metadata.tags = readStringList (object, "tags");
    metadata.character = readStringList (object, "character");
    return metadata;
}

PresetBrowserInfo readBrowser (const json& object)
{
    PresetBrowserInfo browser;
    browser.display_name = readString (object, "display_name");
    browser.hardware_label = readString (object, "hardware_label");
    browser.artwork_ref = readOptionalString (object, "artwork_ref");
    browser.preview_audio_ref = readOptionalString (object, "preview_audio_ref");
    browser.favorite = readBool (object, "favorite", false);
    return browser;
}

PresetProvenance readProvenance (const json& object)
{
    PresetProvenance provenance;
    provenance.importer = readString (object, "importer");
    provenance.importer_version = readString (object, "importer_version");
    provenance.imported_at = readOptionalString (object, "imported_at");
    provenance.confidence = readFloat (object, "confidence", 1.0f);
    return provenance;
}

// These tests decide whether presetToJson writes the section at all; a browser whose only set
// field is favorite still counts as non-empty and is written.
bool isEmpty (const PresetMetadata& m)
{
    return m.category.empty() && m.subcategory.empty() && m.categories.empty() && m.description.empty()
           && m.vendor.empty() && m.product.empty() && m.bank.empty() && m.pack.empty() && m.author.empty()
           && m.tags.empty() && m.character.empty();
}

bool isEmpty (const PresetBrowserInfo& b)
{
    return b.display_name.empty() && b.hardware_label.empty() && b.artwork_ref.empty() && b.preview_audio_ref.empty()
           && ! b.favorite;
}
} // namespace

const std::set<std::string>& knownPresetKeys()
{
    // A function-local static, built once on first call; loadPreset tests each top-level key
    // against it to find extras.
    static const std::set<std::string> keys { "schema_version", "preset_id", "name", "kind",
                                              "plugin_identity", "source", "load", "template_ref",
                                              "metadata", "browser", "provenance" };
    return keys;
}

void checkPresetSchemaVersion (const json& document)
{
    // Any version up to 1 passes; 2, for example, throws "preset schema_version 2 is newer than
    // supported".
    const auto version = readInt (document, "schema_version", 0);
    if (version > 1)
        throw std::runtime_error ("preset schema_version " + std::to_string (version) + " is newer than supported");
}

namespace
{
Preset presetFromDocument (const json& document)
{
    // The version check comes before any field is read, so a newer file throws instead of loading
    // partly.
    checkPresetSchemaVersion (document);

    Preset preset;
    preset.preset_id = readString (document, "preset_id");
    preset.name = readString (document, "name");
    // The fallback "instrument" and any other text but "fx" both end as Instrument.
    preset.kind = presetKindFromText (readString (document, "kind", "instrument"));

    if (const auto found = document.find ("plugin_identity"); found != document.end())
        preset.plugin_identity = readPluginIdentity (*found);
    if (const auto found = document.find ("source"); found != document.end())
        preset.source = readSource (*found);
    if (const auto found = document.find ("load"); found != document.end())
        preset.load = readLoad (*found);

    preset.template_ref = readOptionalString (document, "template_ref");

    if (const auto found = document.find ("metadata"); found != document.end())
        preset.metadata = readMetadata (*found);
    if (const auto found = document.find ("browser"); found != document.end())
        preset.browser = readBrowser (*found);
    if (const auto found = document.find ("provenance"); found != document.end())
        preset.provenance = readProvenance (*found);

    return preset;
}
} // namespace

Preset presetFromJson (json document)
{
    // The document is taken by value and read as is; extras stays empty because only loadPreset
    // fills it.
    return presetFromDocument (document);
}

json presetToJson (const Preset& preset)
{
    // Members are assigned one by one into an object that nlohmann::json keeps sorted by key, so
    // the written order is by key whatever the assignment order.
    auto document = json::object();

    const auto& b = preset.browser;
    if (! isEmpty (b))
        document["browser"] = { { "artwork_ref", stringOrNull (b.artwork_ref) },
                                { "display_name", b.display_name },
                                { "favorite", b.favorite },
                                { "hardware_label", b.hardware_label },
                                { "preview_audio_ref", stringOrNull (b.preview_audio_ref) } };

    // Kind, load, name, plugin_identity, preset_id, schema_version, source and template_ref are
    // written on every call, even when their strings are empty.
    document["kind"] = presetKindText (preset.kind);
    document["load"] = { { "mechanism", preset.load.mechanism },
                         { "ref", stringOrNull (preset.load.ref) },
                         { "source_dependent", preset.load.source_dependent } };

    const auto& m = preset.metadata;
    if (! isEmpty (m))
    {
        auto categories = json::array();
        for (const auto& entry : m.categories)
            categories.push_back ({ { "category", entry.category }, { "subcategory", entry.subcategory } });

        document["metadata"] = { { "author", m.author },
                                 { "bank", m.bank },
                                 { "categories", std::move (categories) },
                                 { "category", m.category },
                                 { "character", stringArray (m.character) },
                                 { "description", m.description },
                                 { "pack", m.pack },
                                 { "product", m.product },
                                 { "subcategory", m.subcategory },
                                 { "tags", stringArray (m.tags) },
                                 { "vendor", m.vendor } };
    }

    document["name"] = preset.name;

    const auto& id = preset.plugin_identity;
    document["plugin_identity"] = { { "format", id.format },   { "path", id.path },
                                    { "product", id.product }, { "unique_id", id.unique_id },
                                    { "vendor", id.vendor },   { "version", id.version } };

    document["preset_id"] = preset.preset_id;

    const auto& p = preset.provenance;
    // Provenance is written only when importer is set, so a confidence or date on a provenance
    // without an importer is not written.
    if (! p.importer.empty())
        document["provenance"] = { { "confidence", finiteNumber (p.confidence, 1.0f) },
                                   { "imported_at", stringOrNull (p.imported_at) },
                                   { "importer", p.importer },
                                   { "importer_version", p.importer_version } };

    // The version is always written as 1, so a file read with an older or missing version is saved
    // as 1.
    document["schema_version"] = 1;
    document["source"] = { { "resolved", preset.source.resolved },
                           { "source_ref", stringOrNull (preset.source.source_ref) },
                           { "type", preset.source.type } };
    document["template_ref"] = stringOrNull (preset.template_ref);
    return document;
}

Preset presetFromJsonText (const std::string& text)
{
    // json::parse throws the library's parse_error for malformed text before any field is read.
    return presetFromJson (json::parse (text));
}

std::string presetToJsonText (const Preset& preset)
{
    // dump throws type_error for strings that are not valid UTF-8, the library's default handling.
    return presetToJson (preset).dump (2);
}

Preset loadPreset (const std::filesystem::path& file)
{
    // readWholeJsonFile yields nothing when there is no regular file; that case is turned into the
    // runtime_error the header names.
    const auto document = readWholeJsonFile (file);
    if (! document)
        throw std::runtime_error ("no preset at " + file.string());

    auto preset = presetFromDocument (*document);
    // Every top-level key outside knownPresetKeys is kept with its value, so a member added by a
    // newer writer survives a load and save; a file with "rating": 4, for example, gets extras
    // {"rating": 4}.
    for (const auto& [key, value] : document->items())
        if (knownPresetKeys().count (key) == 0)
            preset.extras.emplace (key, value);
    return preset;
}

void savePreset (const Preset& preset, const std::filesystem::path& file)
{
    auto document = presetToJson (preset);
    // Extras are laid over the finished document, so an extras entry whose key is a known one
    // would replace the member presetToJson wrote.
    for (const auto& [key, value] : preset.extras)
        document[key] = value;

    // The text is made in full before the file is touched, so a string that cannot be written
    // (not UTF-8) throws and leaves the old file as it was.
    if (! writeJsonValue (file, document))
        throw std::runtime_error ("cannot write preset " + file.string());
}
} // namespace vesk::library
