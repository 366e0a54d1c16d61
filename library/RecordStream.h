#pragma once

#include "library/HugePages.h"
#include "library/JsonStreamReader.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** The reading rules of recordjson for records read from a JsonStreamReader rather than from a
    parsed document: the same defaults, conversions and errors. A wrong value is not raised where it
    is met but handed back as a TypeFault, because the document readers raise a parse error found
    anywhere in the text before any type error, and raise only the type error of the member that
    counts (the last of a repeated key, the first wrong one in reading order). */
namespace vesk::library::recordstream
{
/** A value of the wrong type, as nlohmann::json's type_error words it; false when there is none. */
struct TypeFault
{
    int id = 0;                     ///< 302 for a failed conversion, 306 for value() on a non-object; 0 for none
    const char* expected = nullptr; ///< the type the conversion wanted (302)
    JsonKind actual = JsonKind::null;

    explicit operator bool() const { return id != 0; }

    /** Throws the nlohmann::json::type_error that reading the parsed document raises. */
    [[noreturn]] void raise() const;
};

/** A string, else a fault. */
TypeFault readString (JsonStreamReader& reader, std::string& into);
/** A boolean, else a fault. */
TypeFault readBool (JsonStreamReader& reader, bool& into);
/** Any number by recordjson::readInt's rules, a boolean as 0 or 1, else a fault. */
TypeFault readInt (JsonStreamReader& reader, int& into);
/** An array of strings, else a fault (the array's, or its first element's that is no string). */
TypeFault readStringList (JsonStreamReader& reader, std::vector<std::string>& into);
/** Passes over a value that had to be an object: the fault value() raises on it. */
TypeFault notAnObject (JsonStreamReader& reader);

/** Says whether a list is one of the many short ones of a file or the one that fills it (the cards
    of an index), for which room is made at once, guessed from the bytes its first element took:
    one allocation in place of the copies of a growing array, and the pages given as huge ones. */
enum class ListLength
{
    short_,
    fillsTheFile,
};

/** How many elements of `elementSize` bytes in memory a list that fills the rest of the file will
    likely hold, its first element having taken `firstBytes` of the file; never more than the
    file has bytes. */
std::size_t likelyListLength (const JsonStreamReader& reader, std::size_t elementSize, std::size_t firstBytes);

/** The elements of a list that the document readers walk with value (key, json::array()) and a
    range-for: an array's elements; an object's member values in key order, a repeated key keeping
    its last value (the document holds members in a std::map); none for null; and any other value
    as the one element it is. `readElement (reader, element)` reads one element. Gives the first
    element fault in that order; the rest of the value is checked all the same. */
template <typename Element, typename ReadElement>
TypeFault readList (JsonStreamReader& reader, std::vector<Element>& elements, ReadElement readElement,
                    ListLength length = ListLength::short_)
{
    elements.clear();
    switch (reader.peekKind())
    {
        case JsonKind::null:
            reader.readNull();
            return {};

        case JsonKind::array:
        {
            TypeFault fault;
            reader.enterArray();
            while (reader.nextElement())
            {
                if (fault)
                {
                    reader.skipValue();
                    continue;
                }

                const auto start = reader.bytesTaken();
                fault = readElement (reader, elements.emplace_back());
                if (length == ListLength::fillsTheFile && elements.size() == 1)
                {
                    elements.reserve (likelyListLength (reader, sizeof (Element), reader.bytesTaken() - start));
                    adviseHugePages (elements.data() + 1, (elements.capacity() - 1) * sizeof (Element));
                }
            }
            return fault;
        }

        case JsonKind::object:
        {
            std::map<std::string, std::pair<Element, TypeFault>> members;
            std::string_view key;
            reader.enterObject();
            while (reader.nextMember (key))
            {
                auto& member = members[std::string (key)];
                member.first = Element {};
                member.second = readElement (reader, member.first);
            }

            for (auto& entry : members)
            {
                if (entry.second.second)
                    return entry.second.second;
                elements.push_back (std::move (entry.second.first));
            }
            return {};
        }

        default:
        {
            Element element;
            return readElement (reader, element);
        }
    }
}

/** How one member of a record object is read. */
template <typename Record>
struct MemberRule
{
    std::string_view key;
    TypeFault (*read) (JsonStreamReader& reader, Record& record);
};

/** The member rules of a record in the order its members are taken, which decides whose type
    error a record with several wrong members raises. Files written by the program hold the
    members in byte order of their keys, so each rule also knows the one whose key comes next:
    the member after it is looked for there first. */
template <typename Record, std::size_t ruleCount>
class MemberRules
{
public:
    explicit MemberRules (const std::array<MemberRule<Record>, ruleCount>& inTakingOrder) : rules (inTakingOrder)
    {
        std::array<std::size_t, ruleCount> byKey {};
        for (std::size_t i = 0; i < ruleCount; ++i)
            byKey[i] = i;
        std::sort (byKey.begin(), byKey.end(), [this] (auto a, auto b) { return rules[a].key < rules[b].key; });

        firstByKey = byKey.front();
        for (std::size_t i = 0; i < ruleCount; ++i)
            nextByKey[byKey[i]] = byKey[(i + 1) % ruleCount];
    }

    static constexpr std::size_t none = ruleCount;

    /** The index of the rule for `key`, or `none`; `guess` is tried first and then moved on. */
    std::size_t find (std::string_view key, std::size_t& guess) const
    {
        auto found = guess;
        if (rules[found].key != key)
        {
            found = 0;
            while (found < ruleCount && rules[found].key != key)
                ++found;
            if (found == ruleCount)
                return none;
        }
        guess = nextByKey[found];
        return found;
    }

    std::array<MemberRule<Record>, ruleCount> rules;
    std::size_t firstByKey = 0;

private:
    std::array<std::size_t, ruleCount> nextByKey {};
};

/** Reads an object into `record` by `rules`, passing over members that no rule names; a repeated
    key counts with its last value. Gives the fault of the first rule, in taking order, whose
    member was wrong, as the document readers that take the members in that order raise it. */
template <typename Record, std::size_t ruleCount>
TypeFault readObject (JsonStreamReader& reader, Record& record, const MemberRules<Record, ruleCount>& rules)
{
    if (reader.peekKind() != JsonKind::object)
        return notAnObject (reader);

    std::array<TypeFault, ruleCount> faults {};
    std::string_view key;
    auto guess = rules.firstByKey;
    reader.enterObject();
    while (reader.nextMember (key))
    {
        const auto rule = rules.find (key, guess);
        if (rule == rules.none)
            reader.skipValue();
        else
            faults[rule] = rules.rules[rule].read (reader, record);
    }

    for (const auto& fault : faults)
        if (fault)
            return fault;
    return {};
}

/** Rules for a record's fields, as in { "title", stringMember<Card, &Card::title> }. */
template <typename Record, std::string Record::*field>
TypeFault stringMember (JsonStreamReader& reader, Record& record)
{
    return readString (reader, record.*field);
}

template <typename Record, bool Record::*field>
TypeFault boolMember (JsonStreamReader& reader, Record& record)
{
    return readBool (reader, record.*field);
}

template <typename Record, int Record::*field>
TypeFault intMember (JsonStreamReader& reader, Record& record)
{
    return readInt (reader, record.*field);
}

template <typename Record, std::vector<std::string> Record::*field>
TypeFault stringListMember (JsonStreamReader& reader, Record& record)
{
    return readStringList (reader, record.*field);
}
} // namespace vesk::library::recordstream
