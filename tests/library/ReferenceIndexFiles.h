/*
 * Builds browser and plug-in cards from a parsed JSON document by reading each member through
 * recordjson's readers, and turns cards back into JSON objects. The two index readers load a whole
 * file from the layout's index folder and map each element of its list through the card readers.
 * `indexText` wraps a card list with its schema version and dumps it as file text. The `sameCard`
 * and `sameCards` helpers compare every field, so results from two readers can be checked for full
 * agreement.
 */
#pragma once

// The index readers and writers as they were before the files were streamed: a parsed document,
// read member by member with recordjson's rules, and the dump of a built document. They define
// what the streaming readers and writers must do, so the tests and the fuzz target hold those
// against these, input by input.

#include "library/IndexCards.h"
#include "library/JsonFileAccess.h"
#include "library/LibraryLayout.h"
#include "library/RecordJson.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace reference
{
using vesk::library::BrowserCard;
using vesk::library::LibraryLayout;
using vesk::library::PluginCard;
using Json = nlohmann::json;

// Each field is read by its own key, so a missing key only leaves that field at the reader's
// fallback. `favorite` and `sourceDependent` fall back to false.
inline BrowserCard browserCardFromJson (const Json& element)
{
    using namespace vesk::library::recordjson;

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

    // A missing "macros" key reads as an empty array and gives no macros. Each macro keeps its
    // place in the list, with `paramIndex` falling back to 0.
    for (const auto& macro : element.value ("macros", Json::array()))
        card.macros.push_back ({ readInt (macro, "paramIndex", 0), readString (macro, "label") });

    return card;
}

// The third argument is the fallback for an absent key. A card without "type" is an "instrument",
// one without "source" is "nks", and a missing `presetCount` is 0.
inline PluginCard pluginCardFromJson (const Json& element)
{
    using namespace vesk::library::recordjson;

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

// Macros are written as objects with "label" and "paramIndex", the same keys `browserCardFromJson`
// reads back.
inline Json toJson (const BrowserCard& card)
{
    auto macros = Json::array();
    for (const auto& macro : card.macros)
        macros.push_back ({ { "label", macro.label }, { "paramIndex", macro.paramIndex } });

    // nlohmann::json makes an object of a braced list whose items are all two-element lists
    // starting with a string. The keys are given in alphabetical order, which is also the order
    // the default map-based object dumps them in.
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

// Every field `pluginCardFromJson` reads is written under the same key, so writing a card and
// reading it back keeps all eleven fields.
inline Json toJson (const PluginCard& card)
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

// When `readJsonValue` gives nothing back, the result is an empty list. A document without "cards"
// gives an empty list too, so an absent file and an empty index read alike.
inline std::vector<BrowserCard> readBrowserIndex (const LibraryLayout& layout)
{
    std::vector<BrowserCard> cards;
    const auto document = vesk::library::readJsonValue (layout.index / "browser-index.json");
    if (! document)
        return cards;

    for (const auto& element : document->value ("cards", Json::array()))
        cards.push_back (browserCardFromJson (element));
    return cards;
}

// Works like `readBrowserIndex`, but reads plugin-index.json and its "plugins" list.
inline std::vector<PluginCard> readPluginIndex (const LibraryLayout& layout)
{
    std::vector<PluginCard> cards;
    const auto document = vesk::library::readJsonValue (layout.index / "plugin-index.json");
    if (! document)
        return cards;

    for (const auto& element : document->value ("plugins", Json::array()))
        cards.push_back (pluginCardFromJson (element));
    return cards;
}

/** The file text the writers wrote: the document's dump with indent 2 and a line break. Text that
    is not valid UTF-8 throws nlohmann::json::type_error. */
template <typename Card>
std::string indexText (const char* listKey, const std::vector<Card>& cards, int schemaVersion)
{
    auto list = Json::array();
    for (const auto& card : cards)
        list.push_back (toJson (card));

    // There are only two keys, and the object dumps its keys sorted. The list key ("cards" or
    // "plugins") therefore comes before "schema_version" in the text.
    const Json document { { listKey, std::move (list) }, { "schema_version", schemaVersion } };
    return document.dump (2) + "\n";
}

inline std::string browserIndexText (const std::vector<BrowserCard>& cards)
{
    // The browser index is written with schema version 5.
    return indexText ("cards", cards, 5);
}

inline std::string pluginIndexText (const std::vector<PluginCard>& cards)
{
    // The plug-in index is written with schema version 1.
    return indexText ("plugins", cards, 1);
}

/** Every field alike, macros and categories included. */
inline bool sameCard (const BrowserCard& a, const BrowserCard& b)
{
    // Macro lists of different lengths differ at once, before the element-by-element check.
    if (a.macros.size() != b.macros.size())
        return false;
    for (std::size_t i = 0; i < a.macros.size(); ++i)
        if (a.macros[i].paramIndex != b.macros[i].paramIndex || a.macros[i].label != b.macros[i].label)
            return false;

    return a.presetId == b.presetId && a.title == b.title && a.subtitle == b.subtitle && a.imageRef == b.imageRef
           && a.category == b.category && a.character == b.character && a.vendor == b.vendor && a.product == b.product
           && a.favorite == b.favorite && a.kind == b.kind && a.bank == b.bank && a.pack == b.pack && a.author == b.author
           && a.loadMechanism == b.loadMechanism && a.loadRef == b.loadRef && a.sourceDependent == b.sourceDependent
           && a.pluginPath == b.pluginPath && a.pluginFormat == b.pluginFormat && a.pluginUniqueId == b.pluginUniqueId;
}

inline bool sameCard (const PluginCard& a, const PluginCard& b)
{
    // `categories` is compared as a whole list, so the same names in another order count as
    // different.
    return a.pluginId == b.pluginId && a.vendor == b.vendor && a.product == b.product && a.type == b.type
           && a.imageRef == b.imageRef && a.presetCount == b.presetCount && a.categories == b.categories
           && a.source == b.source && a.path == b.path && a.format == b.format && a.uniqueId == b.uniqueId;
}

template <typename Card>
inline bool sameCards (const std::vector<Card>& a, const std::vector<Card>& b)
{
    // Cards are compared position by position, so the same cards in another order are not equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (! sameCard (a[i], b[i]))
            return false;
    return true;
}
} // namespace reference
