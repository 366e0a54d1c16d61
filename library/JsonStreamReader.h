#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::library
{
/** The type of a JSON value; typeName gives nlohmann::json's word for it ("null", "boolean", ...). */
enum class JsonKind
{
    null,
    boolean,
    number,
    string,
    array,
    object,
};

const char* typeName (JsonKind kind);

/** A number as nlohmann::json's parser keeps it: a whole number that fits 64 bits as an integer,
    anything else (a fraction, an exponent, a whole number too long) as a double. */
struct JsonNumber
{
    enum class Form
    {
        unsignedInteger,
        signedInteger,
        floating,
    };

    Form form = Form::unsignedInteger;
    std::uint64_t unsignedValue = 0;
    std::int64_t signedValue = 0;
    double floatValue = 0;
};

/** Reads the first JSON value of a file a piece at a time, handing out only what its caller asks
    for, so that a file of any size is read in one pass without a document in memory. It accepts
    exactly the text nlohmann::json's parser accepts when it extracts one value from a stream:
    a leading UTF-8 byte-order mark, no comments, well-formed UTF-8 in strings, finite numbers,
    nesting to any depth (skipValue keeps no call stack), and nothing after the value looked at.
    Any other text throws Malformed at the first byte found wrong.

    The caller walks the value: peekKind() tells what comes next, then exactly one read, enter or
    skip takes it. Containers are walked with enterArray() and nextElement(), or enterObject() and
    nextMember(), until those return false. */
class JsonStreamReader
{
public:
    /** The text is not JSON as nlohmann::json reads it; `offset` is the byte where that showed. */
    struct Malformed : std::runtime_error
    {
        explicit Malformed (std::size_t byteOffset);
        std::size_t offset;
    };

    /** Reads from the start of `descriptor`, which stays the caller's to close. */
    explicit JsonStreamReader (int descriptor);
    ~JsonStreamReader();

    JsonStreamReader (const JsonStreamReader&) = delete;
    JsonStreamReader& operator= (const JsonStreamReader&) = delete;

    /** The kind of the value that comes next. */
    JsonKind peekKind()
    {
        // Most values are strings that follow their member's name straight away.
        if (position != end && *position == '"')
            return JsonKind::string;
        return peekAfterWhitespace();
    }

    void readNull();
    bool readBool();
    JsonNumber readNumber();
    /** The string's text, unescaped; it stays valid until the next call on this reader. */
    std::string_view readString();

    /** Bytes of the file taken so far, and those left of the size it had when reading began. */
    std::size_t bytesTaken() const;
    std::size_t bytesLeft() const;

    /** Takes the value that comes next, whatever it holds, checking all of it. */
    void skipValue();

    void enterArray();
    /** True when another element follows (then read or skip it), false at the array's end. */
    bool nextElement();

    void enterObject();
    /** True when another member follows (then read or skip its value), false at the object's
        end. The member's name is put into `key`, valid until the next call on this reader. */
    bool nextMember (std::string_view& key);

private:
    JsonKind peekAfterWhitespace();
    bool refill();
    int peekNextPiece();
    int peekByte();
    int takeByte();
    void skipWhitespace();
    void skipByteOrderMark();
    void expectLiteral (const char* literal);
    void expect (char wanted);
    std::string_view takeMemberName();
    std::string_view readStringBody();
    void appendEscape();
    void appendSplitSequence();
    unsigned readHexQuad();
    [[noreturn]] void malformed() const;

    int descriptor;
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    const char* position = nullptr;
    const char* end = nullptr;
    std::size_t bufferOffset = 0; ///< the file offset of buffer[0]
    std::size_t fileSize = 0;
    bool exhausted = false;
    bool justOpened = false; ///< a container was entered and its first element not yet asked for
    std::string scratch;     ///< a string that had escapes or ran across two pieces of the file
    std::string numberText;
    std::string memberName; ///< a member name that a piece boundary came between it and its colon
    std::string openContainers; ///< skipValue's '[' and '{' stack
};
} // namespace vesk::library
