#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::core
{
/** Replaces `target` with `text` so that a reader sees either the old file or the whole new one:
    the text goes into a temporary file in the same folder, which is then renamed over the target.
    Throws std::runtime_error naming the file when any step fails; the old file is then untouched. */
void writeFileAtomically (const std::filesystem::path& target, const std::string& text);

/** writeFileAtomically for text made piece by piece, so that a large file never has to be held
    in memory whole: write() appends to the temporary file and commit() renames it over the target.
    Destroyed without a commit (an exception while the text is made), it removes the temporary
    file and leaves the target untouched. Each step throws as writeFileAtomically does. */
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter (const std::filesystem::path& target);
    ~AtomicFileWriter();

    AtomicFileWriter (const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator= (const AtomicFileWriter&) = delete;

    void write (std::string_view text);
    void commit();

private:
    void abandon() noexcept;

    std::filesystem::path target;
    std::filesystem::path temp;
    std::FILE* file = nullptr;
    std::size_t written = 0;
    std::size_t handedToDisk = 0;
};

/** True only for an existing regular file (a folder or a FIFO where a file should be is "missing"). */
bool isRegularFile (const std::filesystem::path& path) noexcept;

/** The text every JSON file of the program is written as: two-space indent and a final newline.
    Throws nlohmann::json::type_error when a string is not valid UTF-8. */
std::string jsonFileText (const nlohmann::json& value);
} // namespace vesk::core
