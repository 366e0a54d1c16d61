#include "library/IndexFiles.h"

#include "library/JsonFileAccess.h"

#include <nlohmann/json.hpp>

namespace vesk::library
{
namespace
{
using Json = nlohmann::json;

constexpr int browserIndexSchemaVersion = 5;
constexpr int pluginIndexSchemaVersion = 1;

std::filesystem::path browserIndexFile (const LibraryLayout& layout) { return layout.index / "browser-index.json"; }
std::filesystem::path pluginIndexFile (const LibraryLayout& layout) { return layout.index / "plugin-index.json"; }

std::string text (const Json& element, const char* key, const char* fallback = "")
{
    return element.value (key, std::string (fallback));
}

BrowserCard browserCardFromJson (const Json& element)
{
    BrowserCard card;
    card.presetId = text (element, "presetId");
    card.title = text (element, "title");
    card.subtitle = text (element, "subtitle");
    card.imageRef = text (element, "imageRef");
    card.category = text (element, "category");
    card.character = text (element, "character");
    card.vendor = text (element, "vendor");
    card.product = text (element, "product");
    card.favorite = element.value ("favorite", false);
    card.kind = text (element, "kind");
    card.bank = text (element, "bank");
    card.pack = text (element, "pack");
    card.author = text (element, "author");
    card.loadMechanism = text (element, "loadMechanism");
    card.loadRef = text (element, "loadRef");
    card.sourceDependent = element.value ("sourceDependent", false);
    card.pluginPath = text (element, "pluginPath");
    card.pluginFormat = text (element, "pluginFormat");
    card.pluginUniqueId = text (element, "pluginUniqueId");

    for (const auto& macro : element.value ("macros", Json::array()))
        card.macros.push_back ({ intMember (macro, "paramIndex", 0), text (macro, "label") });

    return card;
}

PluginCard pluginCardFromJson (const Json& element)
{
    PluginCard card;
    card.pluginId = text (element, "pluginId");
    card.vendor = text (element, "vendor");
    card.product = text (element, "product");
    card.type = text (element, "type", "instrument");
    card.imageRef = text (element, "imageRef");
    card.presetCount = intMember (element, "presetCount", 0);
    card.categories = element.value ("categories", std::vector<std::string>());
    card.source = text (element, "source", "nks");
    card.path = text (element, "path");
    card.format = text (element, "format");
    card.uniqueId = text (element, "uniqueId");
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
