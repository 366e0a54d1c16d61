#include "library/JsonFileAccess.h"

#include "core/FileIo.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace vesk::library
{
std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file)
{
    // On Linux a folder opens as a stream and a FIFO blocks the open, so only a regular file is read.
    if (! vesk::core::isRegularFile (file))
        return std::nullopt;

    std::ifstream stream (file);
    if (! stream)
        return std::nullopt;

    nlohmann::json value;
    stream >> value;
    return value;
}

bool writeJsonValue (const std::filesystem::path& file, const nlohmann::json& value)
{
    // The whole text is made before the file is touched, so a dump error leaves the old file whole.
    const auto text = vesk::core::jsonFileText (value);

    try
    {
        vesk::core::writeFileAtomically (file, text);
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

int intMember (const nlohmann::json& element, const char* key, int fallback)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();

    const auto found = element.find (key);
    if (! element.is_object() || found == element.end())
        return element.value (key, fallback); // raises the library's error for a non-object

    const auto& member = *found;

    if (member.is_number_float())
    {
        const auto number = member.get<double>();
        if (std::isnan (number))
            return 0;
        if (number <= static_cast<double> (lowest))
            return lowest;
        if (number >= static_cast<double> (highest))
            return highest;
        return static_cast<int> (number);
    }

    if (member.is_number_unsigned())
    {
        const auto number = member.get<std::uint64_t>();
        return number > static_cast<std::uint64_t> (highest) ? highest : static_cast<int> (number);
    }

    if (member.is_number_integer())
    {
        const auto number = member.get<std::int64_t>();
        return number < lowest ? lowest : number > highest ? highest : static_cast<int> (number);
    }

    return member.get<int>(); // the JSON library's type_error for every other type
}
} // namespace vesk::library
