#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace vesk::library
{
/** The first JSON value of a library file, parsed by stream extraction (text after it is not looked
    at). Nothing when there is no regular file to read: a folder or a FIFO in its place counts as
    missing. Malformed text throws nlohmann::json::parse_error. */
std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file);

/** The whole of a record file parsed strictly as one JSON value (only whitespace may follow it,
    no comments), or nothing when there is no regular file to read. Malformed or trailing text
    throws nlohmann::json::parse_error. */
std::optional<nlohmann::json> readWholeJsonFile (const std::filesystem::path& file);

/** Replaces `file` with the JSON file text of `value`, whole or not at all; false when the file
    could not be replaced (the old one is then untouched). A string that is not valid UTF-8 throws
    nlohmann::json::type_error before the file is touched. */
[[nodiscard]] bool writeJsonValue (const std::filesystem::path& file, const nlohmann::json& value);
} // namespace vesk::library
