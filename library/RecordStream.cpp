/*
 * Implements the stream-side readers, which follow recordjson's conversion rules over a
 * JsonStreamReader but return a TypeFault instead of throwing. Each reader peeks at the next
 * value's kind. On a mismatch it skips the value so the reader stays in step, and it reports the
 * 302 fault that converting the parsed document would raise. TypeFault::raise later turns a fault
 * into the library's exact type_error text.
 */
#include "library/RecordStream.h"

#include "library/RecordJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vesk::library::recordstream
{
namespace
{
/** Passes over a value of the wrong kind and says what a conversion to `expected` raises. */
TypeFault wrongKind (JsonStreamReader& reader, JsonKind actual, const char* expected)
{
    // Skipping first leaves the reader at the next member, so the caller can go on reading and
    // report the fault later.
    reader.skipValue();
    return { 302, expected, actual };
}
} // namespace

void TypeFault::raise() const
{
    const std::string actualName = typeName (actual);
    // Error 306 has its own wording, with no expected type.
    if (id == 306)
        throw nlohmann::json::type_error::create (306, "cannot use value() with " + actualName, nullptr);
    throw nlohmann::json::type_error::create (id, std::string ("type must be ") + expected + ", but is " + actualName, nullptr);
}

TypeFault readString (JsonStreamReader& reader, std::string& into)
{
    const auto kind = reader.peekKind();
    if (kind != JsonKind::string)
        return wrongKind (reader, kind, "string");

    into.assign (reader.readString());
    return {};
}

TypeFault readBool (JsonStreamReader& reader, bool& into)
{
    const auto kind = reader.peekKind();
    if (kind != JsonKind::boolean)
        return wrongKind (reader, kind, "boolean");

    into = reader.readBool();
    return {};
}

TypeFault readInt (JsonStreamReader& reader, int& into)
{
    const auto kind = reader.peekKind();
    if (kind == JsonKind::boolean)
    {
        // A boolean gives 0 or 1 here, as get<int> does on a parsed boolean.
        into = reader.readBool() ? 1 : 0;
        return {};
    }
    if (kind != JsonKind::number)
        return wrongKind (reader, kind, "number");

    const auto number = reader.readNumber();
    switch (number.form)
    {
        case JsonNumber::Form::unsignedInteger: into = recordjson::clampedInt (number.unsignedValue); break;
        case JsonNumber::Form::signedInteger: into = recordjson::clampedInt (number.signedValue); break;
        case JsonNumber::Form::floating: into = recordjson::clampedInt (number.floatValue, 0); break;
    }
    return {};
}

TypeFault readStringList (JsonStreamReader& reader, std::vector<std::string>& into)
{
    // The list is cleared up front, so it never keeps strings from a previous read.
    into.clear();
    const auto kind = reader.peekKind();
    if (kind != JsonKind::array)
        return wrongKind (reader, kind, "array");

    TypeFault fault;
    reader.enterArray();
    while (reader.nextElement())
    {
        // After the first bad element the rest are only skipped: the whole array is still
        // consumed, and the fault reported is the first one.
        if (fault)
            reader.skipValue();
        else
            fault = readString (reader, into.emplace_back());
    }
    return fault;
}

std::size_t likelyListLength (const JsonStreamReader& reader, std::size_t elementSize, std::size_t firstBytes)
{
    // An eighth more than the first element foretells: the rest of the room is never touched, so
    // it costs address space, not memory, while a guess too small costs a copy of everything.
    const auto guess = reader.bytesLeft() / std::max<std::size_t> (firstBytes, 1) * 9 / 8 + 2;
    // For example, with 800 bytes left and a 100-byte first element, guess is 800/100*9/8+2 = 11;
    // bound caps that at the file's total bytes divided by elementSize, plus 2.
    const auto bound = (reader.bytesTaken() + reader.bytesLeft()) / std::max<std::size_t> (elementSize, 1) + 2;
    return std::min (guess, bound);
}

TypeFault notAnObject (JsonStreamReader& reader)
{
    const auto kind = reader.peekKind();
    // The fault has id 306 and no expected text, which is the error value() raises on a
    // non-object.
    reader.skipValue();
    return { 306, nullptr, kind };
}
} // namespace vesk::library::recordstream
