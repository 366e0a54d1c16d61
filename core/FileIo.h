#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vesk::core
{
/** Replaces `target` with `text` so that a reader sees either the old file or the whole new one:
    the text goes into a temporary file in the same folder, which is then renamed over the target.
    Throws std::runtime_error naming the file when any step fails; the old file is then untouched. */
void writeFileAtomically (const std::filesystem::path& target, const std::string& text);

/** True only for an existing regular file (a folder or a FIFO where a file should be is "missing"). */
bool isRegularFile (const std::filesystem::path& path) noexcept;

/** The text every JSON file of the program is written as: two-space indent and a final newline.
    Throws nlohmann::json::type_error when a string is not valid UTF-8. */
std::string jsonFileText (const nlohmann::json& value);
} // namespace vesk::core
