#include "library/JsonTextWriter.h"

#include "library/JsonTextBytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vesk::library
{
namespace
{
constexpr std::size_t indentStep = 2;

/** The text made before it is handed over: large enough that each hand-over costs little. The
    buffer grows to this size as the text does, so that a short text takes little memory. */
constexpr std::size_t pieceSize = 1 << 20;
constexpr std::size_t firstPieceSize = 4096;

/** Copies `count` bytes, at most 16: most strings and pieces of JSON text are this short, and two
    overlapping copies of a fixed size cost less for them than a call of the general copy. */
void copyFewBytes (char* destination, const char* source, std::size_t count)
{
    if (count >= 8)
    {
        std::memcpy (destination, source, 8);
        std::memcpy (destination + count - 8, source + count - 8, 8);
    }
    else if (count >= 4)
    {
        std::memcpy (destination, source, 4);
        std::memcpy (destination + count - 4, source + count - 4, 4);
    }
    else if (count > 0)
    {
        destination[0] = source[0];
        destination[count / 2] = source[count / 2];
        destination[count - 1] = source[count - 1];
    }
}

/** Lets the JSON library's dump find the fault, so that it throws its own error, worded its way. */
[[noreturn]] void raiseInvalidUtf8 (std::string_view text)
{
    (void) nlohmann::json (std::string (text)).dump();
    throw nlohmann::json::type_error::create (316, "invalid UTF-8 text", nullptr);
}
} // namespace

JsonTextWriter::JsonTextWriter (std::function<void (std::string_view)> pieceWriter)
    : writePiece (std::move (pieceWriter)), buffer (new char[firstPieceSize]), cursor (buffer.get()), limit (cursor + firstPieceSize)
{
}

JsonTextWriter::~JsonTextWriter() = default;

inline void JsonTextWriter::put (char c)
{
    if (cursor == limit)
        makeRoom (1);
    *cursor++ = c;
}

inline void JsonTextWriter::put (const char* bytes, std::size_t count)
{
    if (count > static_cast<std::size_t> (limit - cursor))
    {
        makeRoom (count);
        if (count > static_cast<std::size_t> (limit - cursor))
        {
            writePiece ({ bytes, count }); // longer than the buffer: it goes as it is
            return;
        }
    }

    if (count <= 16)
        copyFewBytes (cursor, bytes, count);
    else
        std::memcpy (cursor, bytes, count);
    cursor += count;
}

void JsonTextWriter::makeRoom (std::size_t count)
{
    // Afterwards there is room for `count` bytes, or the buffer is empty and they go on their own.
    const auto used = static_cast<std::size_t> (cursor - buffer.get());
    const auto capacity = static_cast<std::size_t> (limit - buffer.get());
    if (capacity < pieceSize)
    {
        const auto grown = std::min (pieceSize, std::max (capacity * 2, used + count));
        std::unique_ptr<char[]> larger (new char[grown]);
        std::memcpy (larger.get(), buffer.get(), used);
        buffer = std::move (larger);
        cursor = buffer.get() + used;
        limit = buffer.get() + grown;
    }
    if (count > static_cast<std::size_t> (limit - cursor))
        handOver();
}

void JsonTextWriter::beginObject()
{
    openContainer ('{');
}

void JsonTextWriter::endObject()
{
    closeContainer ('}');
}

void JsonTextWriter::beginArray()
{
    openContainer ('[');
}

void JsonTextWriter::endArray()
{
    closeContainer (']');
}

void JsonTextWriter::key (std::string_view name)
{
    beginValue();
    putString (name);
    put (": ", 2);
    memberValueNext = true;
}

void JsonTextWriter::writeString (std::string_view value)
{
    beginValue();
    putString (value);
}

void JsonTextWriter::writeBool (bool value)
{
    beginValue();
    if (value)
        put ("true", 4);
    else
        put ("false", 5);
}

void JsonTextWriter::writeInt (int value)
{
    beginValue();
    constexpr std::size_t longest = 11; // "-2147483648"
    if (static_cast<std::size_t> (limit - cursor) < longest)
        makeRoom (longest);
    cursor = std::to_chars (cursor, limit, value).ptr;
}

void JsonTextWriter::finish()
{
    put ('\n');
    handOver();
}

void JsonTextWriter::beginValue()
{
    // A member's value follows its key on the same line; anything else in a container starts a
    // line of its own, after a comma unless it is the first.
    if (memberValueNext)
    {
        memberValueNext = false;
        return;
    }
    if (containerHasValues.empty())
        return;

    const bool first = containerHasValues.back() == 0;
    containerHasValues.back() = 1;
    if (! first)
        put (',');
    breakLine();
}

void JsonTextWriter::openContainer (char opening)
{
    beginValue();
    put (opening);
    containerHasValues.push_back (0);
}

void JsonTextWriter::closeContainer (char closing)
{
    // An empty container closes right after its opening: "[]", "{}".
    const bool hadValues = containerHasValues.back() != 0;
    containerHasValues.pop_back();
    if (hadValues)
        breakLine();
    put (closing);
}

void JsonTextWriter::breakLine()
{
    // A line break and the indent of the open containers, most often in one piece.
    static constexpr char lineStart[] = "\n                                                               ";
    constexpr auto widest = sizeof lineStart - 2;
    auto count = indentStep * containerHasValues.size();
    const auto first = std::min (count, widest);
    put (lineStart, first + 1);
    for (count -= first; count > 0;)
    {
        const auto run = std::min (count, widest);
        put (lineStart + 1, run);
        count -= run;
    }
}

void JsonTextWriter::putString (std::string_view value)
{
    put ('"');

    // Runs of bytes that stand as they are go out whole; well-formed UTF-8 is written raw.
    const auto* bytes = reinterpret_cast<const unsigned char*> (value.data());
    const auto size = value.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < size)
    {
        i += plainStringRun (value.data() + i, size - i);
        if (i == size)
            break;

        const auto c = bytes[i];
        if (c >= 0x80)
        {
            const auto length = utf8SequenceLength (bytes + i, size - i);
            if (length <= 0)
                raiseInvalidUtf8 (value);
            i += static_cast<std::size_t> (length);
            continue;
        }

        put (value.data() + runStart, i - runStart);
        putEscape (c);
        runStart = ++i;
    }

    put (value.data() + runStart, size - runStart);
    put ('"');
}

void JsonTextWriter::putEscape (unsigned char c)
{
    switch (c)
    {
        case '"': put ("\\\"", 2); return;
        case '\\': put ("\\\\", 2); return;
        case '\b': put ("\\b", 2); return;
        case '\f': put ("\\f", 2); return;
        case '\n': put ("\\n", 2); return;
        case '\r': put ("\\r", 2); return;
        case '\t': put ("\\t", 2); return;
        default: break;
    }

    // Other control characters as the dump writes them: \u and four lower-case hex digits.
    constexpr char hexDigits[] = "0123456789abcdef";
    const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xf] };
    put (escape, sizeof escape);
}

void JsonTextWriter::handOver()
{
    if (cursor != buffer.get())
        writePiece ({ buffer.get(), static_cast<std::size_t> (cursor - buffer.get()) });
    cursor = buffer.get();
}
} // namespace vesk::library
