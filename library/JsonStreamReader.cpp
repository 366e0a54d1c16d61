/*
 * Parses the first JSON value of a file descriptor through one reused buffer, so memory stays at
 * one piece whatever the file's size. The constructor sizes that buffer from the file's size and
 * checks any byte-order mark. refill then overwrites the buffer with each new piece and advances
 * bufferOffset, so byte offsets stay counted from the start of the file. The value readers sit on
 * byte helpers (peekByte, takeByte, skipWhitespace, expect), and every fault goes through
 * malformed, which throws with the current file offset. Strings and member names handed out are
 * views into the buffer, scratch or memberName, so any later call may overwrite them.
 */
#include "library/JsonStreamReader.h"

#include "library/JsonTextBytes.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::library
{
namespace
{
/** Bytes read per piece: few reads for a big file, while the piece stays in the processor's cache. */
constexpr std::size_t pieceSize = 256 * 1024;
// The buffer never goes below this: a 100-byte file, or one whose size fstat cannot give, still
// gets 4096 bytes.
constexpr std::size_t smallestPiece = 4096;

// The only four whitespace bytes JSON allows; skipWhitespace handles runs of spaces apart, through
// spaceRun.
inline bool isWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (int c)
{
    return c >= '0' && c <= '9';
}

int hexValue (int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes a code point up to U+10FFFF in one to four bytes; for example U+00E9 gives
// 0xc0|(0xe9>>6) = 0xc3, then 0x80|(0xe9&0x3f) = 0xa9.
void appendUtf8 (std::string& text, unsigned codepoint)
{
    if (codepoint < 0x80)
    {
        text.push_back (static_cast<char> (codepoint));
    }
    else if (codepoint < 0x800)
    {
        text.push_back (static_cast<char> (0xc0 | (codepoint >> 6)));
        text.push_back (static_cast<char> (0x80 | (codepoint & 0x3f)));
    }
    else if (codepoint < 0x10000)
    {
        text.push_back (static_cast<char> (0xe0 | (codepoint >> 12)));
        text.push_back (static_cast<char> (0x80 | ((codepoint >> 6) & 0x3f)));
        text.push_back (static_cast<char> (0x80 | (codepoint & 0x3f)));
    }
    else
    {
        text.push_back (static_cast<char> (0xf0 | (codepoint >> 18)));
        text.push_back (static_cast<char> (0x80 | ((codepoint >> 12) & 0x3f)));
        text.push_back (static_cast<char> (0x80 | ((codepoint >> 6) & 0x3f)));
        text.push_back (static_cast<char> (0x80 | (codepoint & 0x3f)));
    }
}

/** The digits of a whole number as an integer, unless they do not fit 64 bits. */
bool wholeNumberInto (JsonNumber& number, const std::string& text)
{
    // The text is never empty here: readNumber has taken at least one digit, after an optional
    // '-'.
    const bool negative = text.front() == '-';
    std::uint64_t magnitude = 0;
    for (auto c = text.begin() + (negative ? 1 : 0); c != text.end(); ++c)
    {
        const auto digit = static_cast<std::uint64_t> (*c - '0');
        // magnitude*10+digit stays within 64 bits only if magnitude <= (max-digit)/10;
        // 18446744073709551616 fails at its last digit and becomes a double instead.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }

    if (! negative)
    {
        number.form = JsonNumber::Form::unsignedInteger;
        number.unsignedValue = magnitude;
        return true;
    }

    // This is 2^63; "-9223372036854775808" fits int64 only as its minimum, which cannot be reached
    // by negating a positive int64, hence the separate case.
    constexpr auto lowestMagnitude = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude > lowestMagnitude)
        return false;

    number.form = JsonNumber::Form::signedInteger;
    number.signedValue = magnitude == lowestMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t> (magnitude);
    return true;
}

/** The value strtod gives, fed the way nlohmann::json feeds it: with the decimal point of the
    current C locale in place of the '.'. */
double floatingValueOf (std::string& text)
{
    // strtod reads the locale's decimal point, so under a locale whose point is ',' the '.' is
    // swapped first; numberText is changed in place, and readNumber clears it before its next use.
    const auto* conventions = std::localeconv();
    const char point = conventions->decimal_point == nullptr ? '.' : *conventions->decimal_point;
    std::replace (text.begin(), text.end(), '.', point);
    return std::strtod (text.c_str(), nullptr);
}
} // namespace

const char* typeName (JsonKind kind)
{
    switch (kind)
    {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return "boolean";
        case JsonKind::number: return "number";
        case JsonKind::string: return "string";
        case JsonKind::array: return "array";
        case JsonKind::object: return "object";
    }
    // Reached only for a value outside the enumerators.
    return "discarded";
}

JsonStreamReader::Malformed::Malformed (std::size_t byteOffset)
    : std::runtime_error ("malformed JSON at byte " + std::to_string (byteOffset)), offset (byteOffset)
{
}

JsonStreamReader::JsonStreamReader (int fileDescriptor) : descriptor (fileDescriptor)
{
    struct ::stat status {};
    // When fstat fails or reports no size, fileSize stays 0 and bytesLeft reports 0.
    if (::fstat (descriptor, &status) == 0 && status.st_size > 0)
        fileSize = static_cast<std::size_t> (status.st_size);

    // A small file gets a small buffer; one that grows meanwhile is still read to its end.
    bufferSize = std::clamp<std::size_t> (fileSize + 1, smallestPiece, pieceSize);
    // A file of fewer than pieceSize bytes fits in the buffer with a byte to spare, so one read
    // takes all of it.
    buffer.reset (new char[bufferSize]);
    // position == end marks an empty buffer, so the first peekByte fetches the first piece.
    position = end = buffer.get();

    skipByteOrderMark();
}

JsonStreamReader::~JsonStreamReader() = default;

bool JsonStreamReader::refill()
{
    if (exhausted)
        return false;

    // The piece about to be overwritten is counted first, keeping bytesTaken a file offset.
    bufferOffset += static_cast<std::size_t> (end - buffer.get());
    for (;;)
    {
        const auto got = ::read (descriptor, buffer.get(), bufferSize);
        // A read interrupted by a signal is retried rather than taken as the end.
        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
        {
            // The end, or a read error: either way the text read so far has to hold the value.
            exhausted = true;
            // Once exhausted, refill returns false at once on every later call and reads no more.
            position = end = buffer.get();
            return false;
        }

        position = buffer.get();
        end = position + got;
        return true;
    }
}

int JsonStreamReader::peekNextPiece()
{
    // The slow path of peekByte, kept out of line; -1 means the end of the file.
    return refill() ? static_cast<unsigned char> (*position) : -1;
}

inline int JsonStreamReader::peekByte()
{
    return position != end ? static_cast<unsigned char> (*position) : peekNextPiece();
}

inline int JsonStreamReader::takeByte()
{
    const int c = peekByte();
    // At the end, position is left alone, so repeated takes keep giving -1.
    if (c >= 0)
        ++position;
    return c;
}

inline void JsonStreamReader::skipWhitespace()
{
    for (;;)
    {
        if (position == end)
        {
            if (! refill())
                return;
        }
        else if (*position == ' ')
        {
            position += spaceRun (position, static_cast<std::size_t> (end - position));
        }
        else if (isWhitespace (*position))
        {
            ++position;
        }
        else
        {
            return;
        }
    }
}

void JsonStreamReader::skipByteOrderMark()
{
    // A leading 0xef can only begin the mark; anything but 0xbb 0xbf after it is refused.
    if (peekByte() != 0xef)
        return;
    takeByte();
    if (takeByte() != 0xbb || takeByte() != 0xbf)
        malformed();
}

inline void JsonStreamReader::expect (char wanted)
{
    if (takeByte() != static_cast<unsigned char> (wanted))
        malformed();
}

void JsonStreamReader::expectLiteral (const char* literal)
{
    for (; *literal != '\0'; ++literal)
        expect (*literal);
}

JsonKind JsonStreamReader::peekAfterWhitespace()
{
    skipWhitespace();
    // Only the first byte is judged here; the read that follows checks the rest, and the end of
    // the file (-1) or any other byte is refused.
    switch (peekByte())
    {
        case '{': return JsonKind::object;
        case '[': return JsonKind::array;
        case '"': return JsonKind::string;
        case 't':
        case 'f': return JsonKind::boolean;
        case 'n': return JsonKind::null;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return JsonKind::number;
        default: malformed();
    }
}

void JsonStreamReader::readNull()
{
    expectLiteral ("null");
}

bool JsonStreamReader::readBool()
{
    // Relies on peekKind having seen 't' or 'f': any byte other than 't' is checked against
    // "false".
    if (peekByte() == 't')
    {
        expectLiteral ("true");
        return true;
    }
    expectLiteral ("false");
    return false;
}

// Follows the JSON number grammar; for example "-0.5e+3" takes '-', '0', ".5" and "e+3", is not
// whole, and yields the double -500.
JsonNumber JsonStreamReader::readNumber()
{
    numberText.clear();
    const auto takeDigits = [this]
    {
        while (isDigit (peekByte()))
            numberText.push_back (static_cast<char> (takeByte()));
    };

    bool whole = true;
    if (peekByte() == '-')
        numberText.push_back (static_cast<char> (takeByte()));

    // A leading zero stands alone: a digit after it is where the next token begins.
    if (peekByte() == '0')
        numberText.push_back (static_cast<char> (takeByte()));
    else if (isDigit (peekByte()))
        takeDigits();
    else
        malformed();

    if (peekByte() == '.')
    {
        numberText.push_back (static_cast<char> (takeByte()));
        if (! isDigit (peekByte()))
            malformed();
        takeDigits();
        whole = false;
    }

    if (peekByte() == 'e' || peekByte() == 'E')
    {
        numberText.push_back (static_cast<char> (takeByte()));
        if (peekByte() == '+' || peekByte() == '-')
            numberText.push_back (static_cast<char> (takeByte()));
        if (! isDigit (peekByte()))
            malformed();
        takeDigits();
        whole = false;
    }

    JsonNumber number;
    // A whole number that overflows 64 bits falls through and is kept as a double, as
    // nlohmann::json keeps it.
    if (whole && wholeNumberInto (number, numberText))
        return number;

    // A number that becomes infinite is refused, as nlohmann::json refuses it.
    number.form = JsonNumber::Form::floating;
    number.floatValue = floatingValueOf (numberText);
    if (! std::isfinite (number.floatValue))
        malformed();
    return number;
}

std::string_view JsonStreamReader::readString()
{
    expect ('"');
    return readStringBody();
}

// Starts just after the opening quote and leaves position just past the closing one.
std::string_view JsonStreamReader::readStringBody()
{
    // Plain runs are handed out straight from the piece; the scratch copy is made only when an
    // escape or the end of the piece comes first.
    const char* start = position;
    bool copying = false;
    for (;;)
    {
        while (position != end)
        {
            // Stops at a quote, a backslash, a control byte or a byte from 0x80 on.
            position += plainStringRun (position, static_cast<std::size_t> (end - position));
            if (position == end)
                break;

            const auto c = static_cast<unsigned char> (*position);
            if (c < 0x80)
                break; // the closing quote, an escape or a control character

            const auto length = utf8SequenceLength (reinterpret_cast<const unsigned char*> (position),
                                                    static_cast<std::size_t> (end - position));
            if (length == 0)
                malformed();
            // The lead byte stays at position, which is not end, so the code below sends it to
            // appendSplitSequence.
            if (length < 0)
                break; // the sequence goes on in the next piece
            position += length;
        }

        if (position != end && *position == '"')
        {
            // With no escape and no refill the text is still whole in the buffer and is handed out
            // as a view.
            const std::string_view text (start, static_cast<std::size_t> (position - start));
            ++position;
            if (! copying)
                return text;
            scratch.append (text);
            return scratch;
        }

        if (! copying)
        {
            scratch.clear();
            copying = true;
        }
        // The text scanned since start is saved before refill overwrites the buffer or an escape
        // is decoded.
        scratch.append (start, position);

        if (position == end)
        {
            // The end of the file inside a string is malformed.
            if (! refill())
                malformed();
        }
        else if (*position == '\\')
        {
            ++position;
            appendEscape();
        }
        else if (static_cast<unsigned char> (*position) < 0x20)
        {
            malformed();
        }
        else
        {
            appendSplitSequence();
        }
        start = position;
    }
}

void JsonStreamReader::appendEscape()
{
    // Called with the backslash already taken.
    const int c = takeByte();
    switch (c)
    {
        case '"':
        case '\\':
        case '/': scratch.push_back (static_cast<char> (c)); return;
        case 'b': scratch.push_back ('\b'); return;
        case 'f': scratch.push_back ('\f'); return;
        case 'n': scratch.push_back ('\n'); return;
        case 'r': scratch.push_back ('\r'); return;
        case 't': scratch.push_back ('\t'); return;
        case 'u': break;
        default: malformed();
    }

    auto codepoint = readHexQuad();
    if (codepoint >= 0xd800 && codepoint <= 0xdbff)
    {
        // A high surrogate must be followed by the escape of a low one.
        expect ('\\');
        expect ('u');
        const auto low = readHexQuad();
        if (low < 0xdc00 || low > 0xdfff)
            malformed();
        codepoint = 0x10000 + ((codepoint - 0xd800) << 10) + (low - 0xdc00);
    }
    else if (codepoint >= 0xdc00 && codepoint <= 0xdfff)
    {
        malformed();
    }
    appendUtf8 (scratch, codepoint);
}

unsigned JsonStreamReader::readHexQuad()
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = hexValue (takeByte());
        if (digit < 0)
            malformed();
        value = value * 16 + static_cast<unsigned> (digit);
    }
    return value;
}

void JsonStreamReader::appendSplitSequence()
{
    // Four bytes suffice: utf8SequenceLength gives a final length or 0 by the time four bytes are
    // in hand.
    unsigned char bytes[4];
    std::size_t count = 0;
    for (;;)
    {
        // takeByte refills as needed, so the sequence can run on into the next piece.
        const int c = takeByte();
        if (c < 0)
            malformed();
        bytes[count++] = static_cast<unsigned char> (c);

        const auto length = utf8SequenceLength (bytes, count);
        if (length == 0)
            malformed();
        if (length > 0)
        {
            scratch.append (reinterpret_cast<const char*> (bytes), static_cast<std::size_t> (length));
            return;
        }
    }
}

void JsonStreamReader::skipValue()
{
    // Holds one '[' or '{' per container open inside this value, so nesting of any depth costs no
    // call stack.
    openContainers.clear();
    for (;;)
    {
        switch (peekKind())
        {
            case JsonKind::object:
                // peekKind has just peeked this byte, so position points at it and stepping over
                // it is sound.
                ++position;
                skipWhitespace();
                if (peekByte() != '}')
                {
                    openContainers.push_back ('{');
                    // Takes the first member's name and its colon; the loop then goes on to that
                    // member's value.
                    takeMemberName();
                    continue; // on to the first member's value
                }
                ++position;
                break;

            case JsonKind::array:
                ++position;
                skipWhitespace();
                if (peekByte() != ']')
                {
                    openContainers.push_back ('[');
                    continue; // on to the first element
                }
                ++position;
                break;

            case JsonKind::string:
                ++position;
                // The text is thrown away, but reading it still checks its escapes and UTF-8.
                readStringBody();
                break;

            case JsonKind::number: readNumber(); break;
            case JsonKind::boolean: readBool(); break;
            case JsonKind::null: readNull(); break;
        }

        // A whole value is taken: close the containers it completes, up to the next value.
        for (;;)
        {
            if (openContainers.empty())
                return;

            skipWhitespace();
            const bool inObject = openContainers.back() == '{';
            const int c = takeByte();
            // After a comma in an object the next name and colon are taken, so the loop's next
            // turn starts at a value.
            if (c == ',')
            {
                if (inObject)
                    takeMemberName();
                break;
            }
            // A mismatched closing, as in "[1}", is refused.
            if (c != (inObject ? '}' : ']'))
                malformed();
            openContainers.pop_back();
        }
    }
}

void JsonStreamReader::enterArray()
{
    expect ('[');
    // The first nextElement must not expect a comma; justOpened tells it so.
    justOpened = true;
}

bool JsonStreamReader::nextElement()
{
    skipWhitespace();
    const bool first = justOpened;
    justOpened = false;
    // The closing bracket is checked before any comma, so "[1,]" gets past here and is refused
    // when peekKind meets the ']'.
    if (peekByte() == ']')
    {
        ++position;
        return false;
    }
    if (! first)
        expect (',');
    return true;
}

void JsonStreamReader::enterObject()
{
    expect ('{');
    justOpened = true;
}

bool JsonStreamReader::nextMember (std::string_view& key)
{
    skipWhitespace();
    const bool first = justOpened;
    justOpened = false;
    if (peekByte() == '}')
    {
        ++position;
        return false;
    }
    if (! first)
        expect (',');
    // A leading comma, as in "{,", reaches takeMemberName and is refused there by expect.
    key = takeMemberName();
    return true;
}

std::string_view JsonStreamReader::takeMemberName()
{
    skipWhitespace();
    expect ('"');
    // The returned view points into the buffer, or into scratch when the name needed a copy.
    const auto name = readStringBody();

    // Written files put the colon right after the name, which then needs no copy; text that
    // fetches another piece before the colon would overwrite the name, so it is kept first.
    if (position != end && *position == ':')
    {
        ++position;
        if (position != end && *position == ' ')
            ++position; // and the space the writers put after it
        return name;
    }

    // skipWhitespace may refill the buffer, so the name is copied before it runs.
    memberName.assign (name);
    skipWhitespace();
    expect (':');
    return memberName;
}

std::size_t JsonStreamReader::bytesTaken() const
{
    // position minus the buffer's start plus the file offset of buffer[0].
    return bufferOffset + static_cast<std::size_t> (position - buffer.get());
}

std::size_t JsonStreamReader::bytesLeft() const
{
    const auto taken = bytesTaken();
    // Zero, rather than a wrapped value, when the file grew past its first size or that size was
    // unknown.
    return fileSize > taken ? fileSize - taken : 0;
}

void JsonStreamReader::malformed() const
{
    // At the end of the file this offset is the count of all bytes read, since refill adds the
    // last piece to bufferOffset before emptying the buffer.
    throw Malformed (bytesTaken());
}
} // namespace vesk::library
