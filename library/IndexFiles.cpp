/*
 * Reads and writes the index folder's two card files, streaming them rather than building a
 * document. Reading opens the top-level object with a JsonStreamReader, skips every member but the
 * card list, and fills each card through a table that binds JSON keys to card fields. Writing puts
 * each card's members in byte order of their keys through a JsonTextWriter that feeds an
 * AtomicFileWriter, and commits only once the whole text has gone out. Both directions can report
 * a running card count through an optional callback after each card.
 */
#include "library/IndexFiles.h"

#include "core/FileIo.h"
#include "library/JsonFileAccess.h"
#include "library/JsonStreamReader.h"
#include "library/JsonTextWriter.h"
#include "library/RecordStream.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace vesk::library
{
using namespace recordstream;

// A library holds up to a hundred thousand presets, so both files are read and written a piece at
// a time, never as a document: that would take many times the memory of the cards, and seconds.

namespace
{
// Written as "schema_version" after the card list; readIndexFile never looks at it.
constexpr int browserIndexSchemaVersion = 5;
constexpr int pluginIndexSchemaVersion = 1;

// Both files sit directly in the layout's index folder, which the writers expect to exist already.
std::filesystem::path browserIndexFile (const LibraryLayout& layout) { return layout.index / "browser-index.json"; }
std::filesystem::path pluginIndexFile (const LibraryLayout& layout) { return layout.index / "plugin-index.json"; }

using B = BrowserCard;
using M = CardMacro;
using P = PluginCard;

// Keys of a macro object, each bound to the CardMacro field it fills.
const MemberRules<M, 2> macroMembers { { {
    { "paramIndex", intMember<M, &M::paramIndex> },
    { "label", stringMember<M, &M::label> },
} } };

TypeFault readMacro (JsonStreamReader& reader, CardMacro& macro)
{
    return readObject (reader, macro, macroMembers);
}

// A card's "macros" member is a list read one object at a time through readMacro into card.macros.
TypeFault readMacros (JsonStreamReader& reader, BrowserCard& card)
{
    return readList (reader, card.macros, readMacro);
}

// One entry per BrowserCard field; "macros" is the only one that uses a nested list reader instead
// of a scalar member rule.
const MemberRules<B, 20> browserCardMembers { { {
    { "presetId", stringMember<B, &B::presetId> },
    { "title", stringMember<B, &B::title> },
    { "subtitle", stringMember<B, &B::subtitle> },
    { "imageRef", stringMember<B, &B::imageRef> },
    { "category", stringMember<B, &B::category> },
    { "character", stringMember<B, &B::character> },
    { "vendor", stringMember<B, &B::vendor> },
    { "product", stringMember<B, &B::product> },
    { "favorite", boolMember<B, &B::favorite> },
    { "kind", stringMember<B, &B::kind> },
    { "bank", stringMember<B, &B::bank> },
    { "pack", stringMember<B, &B::pack> },
    { "author", stringMember<B, &B::author> },
    { "loadMechanism", stringMember<B, &B::loadMechanism> },
    { "loadRef", stringMember<B, &B::loadRef> },
    { "sourceDependent", boolMember<B, &B::sourceDependent> },
    { "pluginPath", stringMember<B, &B::pluginPath> },
    { "pluginFormat", stringMember<B, &B::pluginFormat> },
    { "pluginUniqueId", stringMember<B, &B::pluginUniqueId> },
    { "macros", readMacros },
} } };

// One entry per PluginCard field; "categories" is read as a list of strings.
const MemberRules<P, 11> pluginCardMembers { { {
    { "pluginId", stringMember<P, &P::pluginId> },
    { "vendor", stringMember<P, &P::vendor> },
    { "product", stringMember<P, &P::product> },
    { "type", stringMember<P, &P::type> },
    { "imageRef", stringMember<P, &P::imageRef> },
    { "presetCount", intMember<P, &P::presetCount> },
    { "categories", stringListMember<P, &P::categories> },
    { "source", stringMember<P, &P::source> },
    { "path", stringMember<P, &P::path> },
    { "format", stringMember<P, &P::format> },
    { "uniqueId", stringMember<P, &P::uniqueId> },
} } };

TypeFault readBrowserCard (JsonStreamReader& reader, BrowserCard& card)
{
    return readObject (reader, card, browserCardMembers);
}

TypeFault readPluginCard (JsonStreamReader& reader, PluginCard& card)
{
    // The file's defaults, which differ from the record's.
    card.type = "instrument";
    card.source = "nks";
    // Members read here overwrite those defaults, so a card that lacks "type" or "source" keeps
    // "instrument" or "nks".
    return readObject (reader, card, pluginCardMembers);
}

/** The cards of the list member `listKey` of an index file's top-level object. */
template <typename Card>
std::vector<Card> readIndexFile (const std::filesystem::path& file, std::string_view listKey,
                                 TypeFault (*readCard) (JsonStreamReader&, Card&), const CardCountCallback& onCardRead)
{
    // Stays empty when the file is missing (streamJsonValue then returns false without calling
    // back) or has no `listKey` member.
    std::vector<Card> cards;
    std::size_t cardsRead = 0;
    // Counts every card handed to readCard, including one that ended in a fault, so the callback
    // sees 1, 2, 3 and so on.
    const auto readCountedCard = [&] (JsonStreamReader& reader, Card& card)
    {
        const auto fault = readCard (reader, card);
        if (onCardRead)
            onCardRead (++cardsRead);
        return fault;
    };

    // A type fault from the top-level check or from the list is kept here rather than thrown
    // inside the callback, and raised once the file has been streamed.
    TypeFault fault;
    streamJsonValue (file,
                     [&] (JsonStreamReader& reader)
                     {
                         // A top-level array or scalar gives a type fault, not a parse error.
                         if (reader.peekKind() != JsonKind::object)
                         {
                             fault = notAnObject (reader);
                             return;
                         }

                         // "schema_version" is deliberately not read: every version's cards are
                         // taken as they are.
                         std::string_view key;
                         reader.enterObject();
                         while (reader.nextMember (key))
                         {
                             // Only the member named `listKey` is read; every other member,
                             // "schema_version" included, is skipped whole.
                             if (key == listKey)
                                 fault = readList (reader, cards, readCountedCard, ListLength::fillsTheFile);
                             else
                                 reader.skipValue();
                         }
                     });

    // Malformed JSON never gets here: streamJsonValue has already thrown the JSON library's parse
    // error for it.
    if (fault)
        fault.raise();
    return cards;
}

// "label" comes before "paramIndex", again in byte order of the keys.
void writeMacros (JsonTextWriter& writer, const std::vector<CardMacro>& macros)
{
    writer.beginArray();
    for (const auto& macro : macros)
    {
        writer.beginObject();
        writer.key ("label");
        writer.writeString (macro.label);
        writer.key ("paramIndex");
        writer.writeInt (macro.paramIndex);
        writer.endObject();
    }
    writer.endArray();
}

void writeStringList (JsonTextWriter& writer, const std::vector<std::string>& strings)
{
    writer.beginArray();
    for (const auto& text : strings)
        writer.writeString (text);
    writer.endArray();
}

// Members in byte order of their keys, as the dump of a document orders them.
void writeCard (JsonTextWriter& writer, const BrowserCard& card)
{
    // The lambdas pair each key with its value so that every member below takes one line.
    const auto text = [&writer] (std::string_view key, const std::string& value)
    {
        writer.key (key);
        writer.writeString (value);
    };
    const auto flag = [&writer] (std::string_view key, bool value)
    {
        writer.key (key);
        writer.writeBool (value);
    };

    writer.beginObject();
    text ("author", card.author);
    text ("bank", card.bank);
    text ("category", card.category);
    text ("character", card.character);
    flag ("favorite", card.favorite);
    text ("imageRef", card.imageRef);
    text ("kind", card.kind);
    text ("loadMechanism", card.loadMechanism);
    text ("loadRef", card.loadRef);
    writer.key ("macros");
    writeMacros (writer, card.macros);
    text ("pack", card.pack);
    text ("pluginFormat", card.pluginFormat);
    text ("pluginPath", card.pluginPath);
    text ("pluginUniqueId", card.pluginUniqueId);
    text ("presetId", card.presetId);
    text ("product", card.product);
    flag ("sourceDependent", card.sourceDependent);
    text ("subtitle", card.subtitle);
    text ("title", card.title);
    text ("vendor", card.vendor);
    writer.endObject();
}

void writeCard (JsonTextWriter& writer, const PluginCard& card)
{
    const auto text = [&writer] (std::string_view key, const std::string& value)
    {
        writer.key (key);
        writer.writeString (value);
    };

    // Byte order puts "categories" first and "presetCount" between "pluginId" and "product",
    // because 'l' sorts before 'r'.
    writer.beginObject();
    writer.key ("categories");
    writeStringList (writer, card.categories);
    text ("format", card.format);
    text ("imageRef", card.imageRef);
    text ("path", card.path);
    text ("pluginId", card.pluginId);
    writer.key ("presetCount");
    writer.writeInt (card.presetCount);
    text ("product", card.product);
    text ("source", card.source);
    text ("type", card.type);
    text ("uniqueId", card.uniqueId);
    text ("vendor", card.vendor);
    writer.endObject();
}

/** Writes an index file: the card list `listKey`, then "schema_version". The text goes into the
    file as it is made; a string that is not UTF-8 throws before the file is replaced. */
template <typename Card>
bool writeIndexFile (const std::filesystem::path& file, std::string_view listKey, const std::vector<Card>& cards,
                     int schemaVersion, const CardCountCallback& onCardWritten)
{
    // Only std::runtime_error turns into false; the JSON library's exceptions derive from
    // std::exception alone, so a UTF-8 fault reaches the caller.
    try
    {
        vesk::core::AtomicFileWriter output (file);
        // Each piece the writer produces goes straight to output.write, so the whole text is never
        // held at once.
        JsonTextWriter writer ([&output] (std::string_view piece) { output.write (piece); });
        writer.beginObject();
        writer.key (listKey);
        writer.beginArray();
        // The callback hears i + 1 after each card, counting 1 up to cards.size(); an empty list
        // writes "[]" and never calls it.
        for (std::size_t i = 0; i < cards.size(); ++i)
        {
            writeCard (writer, cards[i]);
            if (onCardWritten)
                onCardWritten (i + 1);
        }
        writer.endArray();
        // Placed after the list because "schema_version" sorts after both "cards" and "plugins".
        writer.key ("schema_version");
        writer.writeInt (schemaVersion);
        writer.endObject();
        writer.finish();
        output.commit();
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false; // the file could not be written: the old one is still whole
    }
}

} // namespace

// Same as readBrowserIndexWithProgress but without a callback; both read the "cards" list.
std::vector<BrowserCard> readBrowserIndex (const LibraryLayout& layout)
{
    return readIndexFile (browserIndexFile (layout), "cards", readBrowserCard, {});
}

std::vector<BrowserCard> readBrowserIndexWithProgress (const LibraryLayout& layout, const CardCountCallback& onCardRead)
{
    return readIndexFile (browserIndexFile (layout), "cards", readBrowserCard, onCardRead);
}

// Plug-in cards live under "plugins", and missing "type" or "source" members get readPluginCard's
// defaults.
std::vector<PluginCard> readPluginIndex (const LibraryLayout& layout)
{
    return readIndexFile (pluginIndexFile (layout), "plugins", readPluginCard, {});
}

// Each writer pairs its file and list key with that file's own schema version: 5 for browser
// cards, 1 for plug-in cards.
bool writeBrowserIndex (const std::vector<BrowserCard>& cards, const LibraryLayout& layout)
{
    return writeIndexFile (browserIndexFile (layout), "cards", cards, browserIndexSchemaVersion, {});
}

bool writeBrowserIndexWithProgress (const std::vector<BrowserCard>& cards, const LibraryLayout& layout,
                                    const CardCountCallback& onCardWritten)
{
    return writeIndexFile (browserIndexFile (layout), "cards", cards, browserIndexSchemaVersion, onCardWritten);
}

bool writePluginIndex (const std::vector<PluginCard>& cards, const LibraryLayout& layout)
{
    return writeIndexFile (pluginIndexFile (layout), "plugins", cards, pluginIndexSchemaVersion, {});
}
} // namespace vesk::library
