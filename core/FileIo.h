#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core
{
/** Replaces `target` with `text` so that a reader sees either the old file or the whole new one:
    the text goes into a temporary file in the same folder, which is handed to the disk, renamed over
    the target, and the folder synced. Throws std::runtime_error naming the file and the reason when
    any step fails; the old file is then untouched. */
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
    /** Hands the whole temporary file to the disk and closes it; the target is still untouched. */
    void finish();
    /** finish() when not done yet, then the rename and the folder's sync. */
    void commit();

private:
    friend class AtomicFileGroup;

    void replaceTarget();
    void abandon() noexcept;

    std::filesystem::path target;
    std::filesystem::path temp;
    std::FILE* file = nullptr;
    std::size_t written = 0;
    std::size_t handedToDisk = 0;
};

/** Replaces several files in one folder or more as a whole: stage() writes each new file completely
    under a temporary name (checked and on the disk) and stageRemoval() marks a file to go; commit()
    then renames every new file over its target, removes the marked ones and syncs the folders. Until
    commit() no target has changed, and destroyed without a commit it removes every temporary file.
    A target that is a folder is refused while staging, so that commit() has nothing left to fail on
    but an I/O error. Each step throws as writeFileAtomically does. */
class AtomicFileGroup
{
public:
    AtomicFileGroup();
    ~AtomicFileGroup();

    AtomicFileGroup (const AtomicFileGroup&) = delete;
    AtomicFileGroup& operator= (const AtomicFileGroup&) = delete;

    void stage (const std::filesystem::path& target, std::string_view bytes);
    void stageRemoval (const std::filesystem::path& target);
    void commit();

private:
    std::vector<std::unique_ptr<AtomicFileWriter>> writers;
    std::vector<std::filesystem::path> removals;
};

/** True only for an existing regular file (a folder or a FIFO where a file should be is "missing"). */
bool isRegularFile (const std::filesystem::path& path) noexcept;

/** The text every JSON file of the program is written as: two-space indent and a final newline.
    Throws nlohmann::json::type_error when a string is not valid UTF-8. */
std::string jsonFileText (const nlohmann::json& value);
} // namespace vesk::core
