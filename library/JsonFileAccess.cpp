#include "library/JsonFileAccess.h"

#include "core/FileIo.h"

#include <fstream>
#include <stdexcept>

namespace vesk::library
{
namespace
{
std::optional<std::ifstream> openRegularFile (const std::filesystem::path& file)
{
    // On Linux a folder opens as a stream and a FIFO blocks the open, so only a regular file is read.
    if (! vesk::core::isRegularFile (file))
        return std::nullopt;

    std::ifstream stream (file);
    if (! stream)
        return std::nullopt;
    return stream;
}
} // namespace

std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file)
{
    auto stream = openRegularFile (file);
    if (! stream)
        return std::nullopt;

    nlohmann::json value;
    *stream >> value;
    return value;
}

std::optional<nlohmann::json> readWholeJsonFile (const std::filesystem::path& file)
{
    auto stream = openRegularFile (file);
    if (! stream)
        return std::nullopt;

    return nlohmann::json::parse (*stream);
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
} // namespace vesk::library
