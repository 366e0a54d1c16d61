#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace vesk::library
{
class JsonStreamReader;

/** The first JSON value of a library file, parsed by stream extraction (text after it is not looked
    at). Nothing when there is no regular file to read: a folder or a FIFO in its place counts as
    missing. Malformed text throws nlohmann::json::parse_error. */
std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file);

/** Walks the first JSON value of a library file with `read`, piece by piece and without a document
    in memory: the same files and the same text as readJsonValue, which stays the reader for small
    files. False, without calling `read`, when there is no regular file to read. Text that
    readJsonValue refuses throws the very exception it throws (nlohmann::json::parse_error, or
    out_of_range for a number too large), with the same text. */
bool streamJsonValue (const std::filesystem::path& file, const std::function<void (JsonStreamReader&)>& read);

/** The whole of a record file parsed strictly as one JSON value (only whitespace may follow it,
    no comments), or nothing when there is no regular file to read. Malformed or trailing text
    throws nlohmann::json::parse_error. */
std::optional<nlohmann::json> readWholeJsonFile (const std::filesystem::path& file);

/** Replaces `file` with the JSON file text of `value`, whole or not at all; false when the file
    could not be replaced (the old one is then untouched). A string that is not valid UTF-8 throws
    nlohmann::json::type_error before the file is touched. */
[[nodiscard]] bool writeJsonValue (const std::filesystem::path& file, const nlohmann::json& value);
} // namespace vesk::library
