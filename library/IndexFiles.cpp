#include "library/IndexFiles.h"

#include "library/JsonFileAccess.h"
#include "library/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vesk::library
{
using namespace recordjson;

namespace
{
using Json = nlohmann::json;

constexpr int browserIndexSchemaVersion = 5;
constexpr int pluginIndexSchemaVersion = 1;

std::filesystem::path browserIndexFile (const LibraryLayout& layout) { return layout.index / "browser-index.json"; }
std::filesystem::path pluginIndexFile (const LibraryLayout& layout) { return layout.index / "plugin-index.json"; }

BrowserCard browserCardFromJson (const Json& element)
{
    BrowserCard card;
    card.presetId = readString (element, "presetId");
    card.title = readString (element, "title");
    card.subtitle = readString (element, "subtitle");
    card.imageRef = readString (element, "imageRef");
    card.category = readString (element, "category");
    card.character = readString (element, "character");
    card.vendor = readString (element, "vendor");
    card.product = readString (element, "product");
    card.favorite = readBool (element, "favorite", false);
    card.kind = readString (element, "kind");
    card.bank = readString (element, "bank");
    card.pack = readString (element, "pack");
    card.author = readString (element, "author");
    card.loadMechanism = readString (element, "loadMechanism");
    card.loadRef = readString (element, "loadRef");
    card.sourceDependent = readBool (element, "sourceDependent", false);
    card.pluginPath = readString (element, "pluginPath");
    card.pluginFormat = readString (element, "pluginFormat");
    card.pluginUniqueId = readString (element, "pluginUniqueId");

    for (const auto& macro : element.value ("macros", Json::array()))
        card.macros.push_back ({ readInt (macro, "paramIndex", 0), readString (macro, "label") });

    return card;
}

PluginCard pluginCardFromJson (const Json& element)
{
    PluginCard card;
    card.pluginId = readString (element, "pluginId");
    card.vendor = readString (element, "vendor");
    card.product = readString (element, "product");
    card.type = readString (element, "type", "instrument");
    card.imageRef = readString (element, "imageRef");
    card.presetCount = readInt (element, "presetCount", 0);
    card.categories = readStringList (element, "categories");
    card.source = readString (element, "source", "nks");
    card.path = readString (element, "path");
    card.format = readString (element, "format");
    card.uniqueId = readString (element, "uniqueId");
    return card;
}

Json toJson (const BrowserCard& card)
{
    auto macros = Json::array();
    for (const auto& macro : card.macros)
        macros.push_back ({ { "label", macro.label }, { "paramIndex", macro.paramIndex } });

    return {
        { "author", card.author },
        { "bank", card.bank },
        { "category", card.category },
        { "character", card.character },
        { "favorite", card.favorite },
        { "imageRef", card.imageRef },
        { "kind", card.kind },
        { "loadMechanism", card.loadMechanism },
        { "loadRef", card.loadRef },
        { "macros", std::move (macros) },
        { "pack", card.pack },
        { "pluginFormat", card.pluginFormat },
        { "pluginPath", card.pluginPath },
        { "pluginUniqueId", card.pluginUniqueId },
        { "presetId", card.presetId },
        { "product", card.product },
        { "sourceDependent", card.sourceDependent },
        { "subtitle", card.subtitle },
        { "title", card.title },
        { "vendor", card.vendor },
    };
}

Json toJson (const PluginCard& card)
{
    return {
        { "categories", card.categories },
        { "format", card.format },
        { "imageRef", card.imageRef },
        { "path", card.path },
        { "pluginId", card.pluginId },
        { "presetCount", card.presetCount },
        { "product", card.product },
        { "source", card.source },
        { "type", card.type },
        { "uniqueId", card.uniqueId },
        { "vendor", card.vendor },
    };
}

template <typename Card>
Json indexDocument (const char* listKey, const std::vector<Card>& cards, int schemaVersion)
{
    auto list = Json::array();
    for (const auto& card : cards)
        list.push_back (toJson (card));

    return { { listKey, std::move (list) }, { "schema_version", schemaVersion } };
}
} // namespace

std::vector<BrowserCard> readBrowserIndex (const LibraryLayout& layout)
{
    std::vector<BrowserCard> cards;
    const auto document = readJsonValue (browserIndexFile (layout));
    if (! document)
        return cards;

    // "schema_version" is deliberately not read: every version's cards are taken as they are.
    for (const auto& element : document->value ("cards", Json::array()))
        cards.push_back (browserCardFromJson (element));

    return cards;
}

std::vector<PluginCard> readPluginIndex (const LibraryLayout& layout)
{
    std::vector<PluginCard> cards;
    const auto document = readJsonValue (pluginIndexFile (layout));
    if (! document)
        return cards;

    for (const auto& element : document->value ("plugins", Json::array()))
        cards.push_back (pluginCardFromJson (element));

    return cards;
}

bool writeBrowserIndex (const std::vector<BrowserCard>& cards, const LibraryLayout& layout)
{
    return writeJsonValue (browserIndexFile (layout), indexDocument ("cards", cards, browserIndexSchemaVersion));
}

bool writePluginIndex (const std::vector<PluginCard>& cards, const LibraryLayout& layout)
{
    return writeJsonValue (pluginIndexFile (layout), indexDocument ("plugins", cards, pluginIndexSchemaVersion));
}
} // namespace vesk::library
