#include "core/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vesk::core
{
namespace
{
std::filesystem::path temporarySibling (const std::filesystem::path& target)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    char suffix[24];
    std::snprintf (suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long> (random()));
    auto name = target.filename();
    name += suffix;
    return target.parent_path() / name;
}

/** Bytes after which a file being written is handed to the disk. */
constexpr std::size_t writeBackStep = 8 << 20;

[[noreturn]] void fail (const std::filesystem::path& target, const char* what, int error)
{
    throw std::runtime_error ("Could not write " + target.u8string() + ": " + what + " ("
                              + std::strerror (error) + ")");
}

/** Makes the renames and removals in the folder survive a power loss. Best effort: the files are
    already in place, and a file system that cannot sync a folder (EINVAL) keeps its entries anyway. */
void syncFolder (const std::filesystem::path& folder)
{
    const auto path = folder.empty() ? std::filesystem::path (".") : folder;
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync (descriptor);
    ::close (descriptor);
}

/** rename() cannot put a file in place of a folder: refused before anything is written. */
void refuseFolder (const std::filesystem::path& target)
{
    std::error_code error;
    if (std::filesystem::is_directory (std::filesystem::symlink_status (target, error)))
        fail (target, "a folder is in the way", EISDIR);
}
} // namespace

void writeFileAtomically (const std::filesystem::path& target, const std::string& text)
{
    AtomicFileWriter writer (target);
    writer.write (text);
    writer.commit();
}

AtomicFileWriter::AtomicFileWriter (const std::filesystem::path& targetFile)
    : target (targetFile), temp (temporarySibling (targetFile)), file (std::fopen (temp.c_str(), "wb"))
{
    if (file == nullptr)
        fail (target, "cannot create a temporary file", errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

void AtomicFileWriter::write (std::string_view text)
{
    if (std::fwrite (text.data(), 1, text.size(), file) != text.size())
    {
        const int writeError = errno;
        abandon();
        fail (target, "cannot write the temporary file", writeError);
    }

    // A large file goes to the disk while the rest is still being made, so that the fsync in
    // commit() finds little left to wait for.
    written += text.size();
    if (written - handedToDisk >= writeBackStep && std::fflush (file) == 0)
    {
        ::sync_file_range (::fileno (file), static_cast<off_t> (handedToDisk),
                           static_cast<off_t> (written - handedToDisk), SYNC_FILE_RANGE_WRITE);
        handedToDisk = written;
    }
}

void AtomicFileWriter::finish()
{
    // fsync before the rename: otherwise a power loss can leave the renamed file empty.
    const bool flushed = std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
    const int flushError = errno;
    const bool closed = std::fclose (file) == 0;
    const int closeError = errno;
    file = nullptr;

    if (! flushed || ! closed)
    {
        abandon();
        fail (target, "cannot write the temporary file", ! flushed ? flushError : closeError);
    }
}

void AtomicFileWriter::commit()
{
    if (file != nullptr)
        finish();
    replaceTarget();
    syncFolder (target.parent_path());
}

void AtomicFileWriter::replaceTarget()
{
    std::error_code renameError;
    std::filesystem::rename (temp, target, renameError);
    if (renameError)
    {
        abandon();
        fail (target, "cannot replace the file", renameError.value());
    }
    temp.clear();
}

void AtomicFileWriter::abandon() noexcept
{
    if (file != nullptr)
    {
        std::fclose (file);
        file = nullptr;
    }
    if (! temp.empty())
    {
        std::error_code ignored;
        std::filesystem::remove (temp, ignored);
        temp.clear();
    }
}

AtomicFileGroup::AtomicFileGroup() = default;

AtomicFileGroup::~AtomicFileGroup() = default; // each unfinished writer removes its temporary file

void AtomicFileGroup::stage (const std::filesystem::path& target, std::string_view bytes)
{
    refuseFolder (target);
    auto writer = std::make_unique<AtomicFileWriter> (target);
    writer->write (bytes);
    writer->finish();
    writers.push_back (std::move (writer));
}

void AtomicFileGroup::stageRemoval (const std::filesystem::path& target)
{
    refuseFolder (target);
    removals.push_back (target);
}

void AtomicFileGroup::commit()
{
    std::set<std::filesystem::path> folders;
    for (auto& writer : writers)
    {
        writer->replaceTarget();
        folders.insert (writer->target.parent_path());
    }
    writers.clear();

    for (const auto& target : removals)
    {
        std::error_code error;
        std::filesystem::remove (target, error);
        if (error)
            fail (target, "cannot remove the file", error.value());
        folders.insert (target.parent_path());
    }
    removals.clear();

    for (const auto& folder : folders)
        syncFolder (folder);
}

bool isRegularFile (const std::filesystem::path& path) noexcept
{
    std::error_code error;
    return std::filesystem::is_regular_file (path, error);
}

std::string jsonFileText (const nlohmann::json& value)
{
    return value.dump (2) + "\n";
}
} // namespace vesk::core
