/*
 * Checks that JsonTextWriter, driven call by call, produces byte for byte the same text as the
 * JSON library's two-space dump plus a final newline. A recursive helper replays a parsed document
 * as begin, key, value and end calls. A second helper collects the text the writer hands to its
 * sink and records the size of each piece. The cases cover empty and nested containers, escaping
 * at every position for lengths up to forty, large output split into pieces, and invalid UTF-8,
 * which must raise the dump's own type_error message.
 */
#include "library/JsonTextWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <string>
#include <vector>

using nlohmann::json;
using vesk::library::JsonTextWriter;

namespace
{
/** Walks a document the way a caller of the writer would: members in the document's key order. */
void write (JsonTextWriter& writer, const json& value)
{
    // Objects are walked with items(), which for the library's default object type yields keys in
    // sorted order. The writer is therefore fed keys in the same order that dump(2) prints them.
    if (value.is_object())
    {
        writer.beginObject();
        for (const auto& [key, member] : value.items())
        {
            writer.key (key);
            write (writer, member);
        }
        writer.endObject();
    }
    else if (value.is_array())
    {
        writer.beginArray();
        for (const auto& element : value)
            write (writer, element);
        writer.endArray();
    }
    else if (value.is_string())
    {
        writer.writeString (value.get_ref<const std::string&>());
    }
    else if (value.is_boolean())
    {
        writer.writeBool (value.get<bool>());
    }
    else
    {
        // Every remaining value is read as an int. The documents here hold only integers,
        // booleans, strings and containers, so no null or floating value reaches this branch.
        writer.writeInt (value.get<int>());
    }
}

/** The text the writer makes for `document`, with the sizes of the pieces it handed over. */
std::string writtenText (const json& document, std::vector<std::size_t>& pieces)
{
    std::string text;
    // The sink appends each piece to the result and records the piece's size for the size checks.
    // The text is returned only after finish, so the trailing newline is part of what is compared.
    JsonTextWriter writer ([&] (std::string_view piece)
                           {
                               text.append (piece);
                               pieces.push_back (piece.size());
                           });
    write (writer, document);
    writer.finish();
    return text;
}

// Wraps the base array depth times, alternating two forms. Even levels put the value under "level"
// beside an empty object, and odd levels put it in an array beside an empty array. For example,
// depth 2 gives [{"empty": {}, "level": [1, "deep"]}, []].
json nested (int depth)
{
    json value = json::array ({ 1, "deep" });
    for (int level = 0; level < depth; ++level)
        value = level % 2 == 0 ? json { { "level", value }, { "empty", json::object() } } : json::array ({ value, json::array() });
    return value;
}
} // namespace

TEST (JsonTextWriter, WritesWhatTheDumpWrites)
{
    std::string controls;
    // Every control byte from 1 to 0x1f, so each one's escape is compared with the dump's. The
    // loop starts at 1, so the NUL byte is appended separately in the document below.
    for (char c = 1; c < 0x20; ++c)
        controls += c;

    const json documents[] = {
        json::object(),
        json::array(),
        json { { "a", json::array() }, { "b", json::object() }, { "c", json::array ({ json::array(), json::object() }) } },
        json::array ({ json::array ({ 1, 2 }), json::array ({ json::array ({ true }) }), false }),
        json { { "numbers", json::array ({ 0, -1, INT_MAX, INT_MIN }) }, { "", "empty key" } },
        json { { "text", controls + std::string (1, '\0') + "\"\\/\x7f caf\xc3\xa9 \xf0\x9f\x98\x80" }, { "k\"ey\n", "" } },
        nested (40), // deeper than one run of indent
        "top-level string",
        json (7),
    };

    for (const auto& document : documents)
    {
        SCOPED_TRACE (document.dump());
        std::vector<std::size_t> pieces;
        // dump(2) ends without a newline, while the writer's output ends with one, hence the
        // appended "\n".
        EXPECT_EQ (writtenText (document, pieces), document.dump (2) + "\n");
    }
}

TEST (JsonTextWriter, EscapesEveryByteWhereverItStands)
{
    // Strings are looked at sixteen, eight and four bytes at a time: every length up to forty,
    // with one byte that needs care at every place.
    const std::string specials[] = { "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80" };
    // replace swaps one plain byte for the whole special, so a multi-byte special makes the string
    // longer than length. A four-byte special at length 40, for example, gives 43 bytes.
    for (std::size_t length = 0; length <= 40; ++length)
    {
        std::vector<std::size_t> pieces;
        const json plain (std::string (length, 'p'));
        EXPECT_EQ (writtenText (plain, pieces), plain.dump (2) + "\n");

        for (std::size_t place = 0; place < length; ++place)
            for (const auto& special : specials)
            {
                auto text = std::string (length, 'p');
                text.replace (place, 1, special);
                SCOPED_TRACE (text);
                const json document (text);
                EXPECT_EQ (writtenText (document, pieces), document.dump (2) + "\n");
            }
    }
}

TEST (JsonTextWriter, HandsLargeTextOverInPieces)
{
    auto document = json::array();
    for (int i = 0; i < 40000; ++i)
        document.push_back ({ { "index", i }, { "name", "element " + std::to_string (i) } });
    document.push_back (std::string (3 << 20, 'x')); // longer than any piece

    std::vector<std::size_t> pieces;
    EXPECT_EQ (writtenText (document, pieces), document.dump (2) + "\n");
    // The 3 << 20 byte string cannot arrive in one piece. Every piece except the last two is held
    // to at most 1 << 20 bytes.
    EXPECT_GT (pieces.size(), 3u);
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i)
        EXPECT_LE (pieces[i], std::size_t (1) << 20);
}

TEST (JsonTextWriter, TextThatIsNotUtf8RaisesTheDumpError)
{
    // Each text is first dumped by the JSON library to capture its error message. writeString must
    // then throw a type_error carrying exactly that message.
    for (const std::string text : { "\xff", "ok \xc3", "\xe0\x80\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80" })
    {
        SCOPED_TRACE (text);
        std::string expected;
        try
        {
            json (text).dump();
        }
        catch (const json::type_error& e)
        {
            expected = e.what();
        }

        // The sink discards everything, because only the exception matters here.
        JsonTextWriter writer ([] (std::string_view) {});
        try
        {
            writer.writeString (text);
            ADD_FAILURE() << "no exception";
        }
        catch (const json::type_error& e)
        {
            EXPECT_EQ (e.what(), expected);
        }
    }
}
