/*
 * Implements the member readers and writers over nlohmann::json documents. Each reader first
 * passes the value through requireObject, so a non-object raises the same type_error 306 that
 * json::value() raises. It then either takes the library's value() default or looks the key up and
 * converts it by explicit range rules. Numbers are clamped rather than cast, so a float never
 * comes out infinite and an int conversion never leaves the int range. The writers mirror this:
 * empty text becomes null and a non-finite float becomes a finite double.
 */
#include "library/RecordJson.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::library::recordjson
{
const json& requireObject (const json& value)
{
    if (! value.is_object())
        throw json::type_error::create (306, std::string ("cannot use value() with ") + value.type_name(), &value);
    return value;
}

std::string readString (const json& object, const char* key, const std::string& fallback)
{
    return requireObject (object).value (key, fallback);
}

std::string readOptionalString (const json& object, const char* key)
{
    const auto found = requireObject (object).find (key);
    // A present null counts as absent, so a reference that stringOrNull wrote as null reads back
    // as empty text.
    if (found == object.end() || found->is_null())
        return {};
    return found->get<std::string>();
}

bool readBool (const json& object, const char* key, bool fallback)
{
    return requireObject (object).value (key, fallback);
}

float readFloat (const json& object, const char* key, float fallback)
{
    const auto found = requireObject (object).find (key);
    if (found == object.end())
        return fallback;

    if (! found->is_number())
        return found->get<float>(); // a boolean converts, everything else raises the library's error

    // A number beyond the float range would become an infinity, which is written as null and
    // would then fail the next load.
    constexpr auto highest = static_cast<double> (std::numeric_limits<float>::max());
    const auto number = found->get<double>();
    // NaN takes the fallback rather than being clamped.
    if (std::isnan (number))
        return fallback;
    // For example, 1e300 comes out as float max (about 3.4e38) and -1e300 as its negative, never
    // an infinity.
    return static_cast<float> (number < -highest ? -highest : number > highest ? highest : number);
}

int readInt (const json& object, const char* key, int fallback)
{
    const auto found = requireObject (object).find (key);
    if (found == object.end())
        return fallback;

    if (found->is_number_float())
        return clampedInt (found->get<double>(), fallback); // NaN: only a document built in code holds one
    // is_number_integer is true for unsigned values too, so the unsigned test has to come first or
    // a large unsigned value would be read through the signed form.
    if (found->is_number_unsigned())
        return clampedInt (found->get<std::uint64_t>());
    if (found->is_number_integer())
        return clampedInt (found->get<std::int64_t>());

    return found->get<int>(); // a boolean converts, everything else raises the library's error
}

// Converting an out-of-range number to int is undefined, so the range is checked first.
int clampedInt (double number, int fallbackForNan)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();

    // For example, 3.9 truncates to 3, -3.9 to -3 and 1e10 clamps to 2147483647.
    if (std::isnan (number))
        return fallbackForNan;
    if (number <= static_cast<double> (lowest))
        return lowest;
    if (number >= static_cast<double> (highest))
        return highest;
    return static_cast<int> (number);
}

int clampedInt (std::int64_t number)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    return number < lowest ? lowest : number > highest ? highest : static_cast<int> (number);
}

int clampedInt (std::uint64_t number)
{
    constexpr auto highest = std::numeric_limits<int>::max();
    // Only the upper bound needs a check because the value cannot be negative; 4000000000 gives
    // 2147483647.
    return number > static_cast<std::uint64_t> (highest) ? highest : static_cast<int> (number);
}

std::vector<std::string> readStringList (const json& object, const char* key)
{
    const auto found = requireObject (object).find (key);
    if (found == object.end())
        return {};
    // A present value that is not an array of strings, null included, raises the library's
    // conversion error instead of giving an empty list.
    return found->get<std::vector<std::string>>();
}

json stringOrNull (const std::string& text)
{
    return text.empty() ? json (nullptr) : json (text);
}

json finiteNumber (float value, float fallback)
{
    if (std::isnan (value))
        value = fallback;
    else if (std::isinf (value))
        value = value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    return json (static_cast<double> (value));
}

json stringArray (const std::vector<std::string>& strings)
{
    // json::array() keeps an empty list as [] rather than null.
    auto array = json::array();
    for (const auto& text : strings)
        array.push_back (text);
    return array;
}
} // namespace vesk::library::recordjson
