#include "core/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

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

[[noreturn]] void fail (const std::filesystem::path& target, const char* what, int error)
{
    throw std::runtime_error ("Could not write " + target.u8string() + ": " + what + " ("
                              + std::strerror (error) + ")");
}
} // namespace

void writeFileAtomically (const std::filesystem::path& target, const std::string& text)
{
    const auto temp = temporarySibling (target);
    std::FILE* file = std::fopen (temp.c_str(), "wb");
    if (file == nullptr)
        fail (target, "cannot create a temporary file", errno);

    const bool written = std::fwrite (text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    // fsync before the rename: otherwise a power loss can leave the renamed file empty.
    const bool flushed = written && std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
    const int flushError = errno;
    const bool closed = std::fclose (file) == 0;
    const int closeError = errno;

    if (! written || ! flushed || ! closed)
    {
        std::error_code ignored;
        std::filesystem::remove (temp, ignored);
        fail (target, "cannot write the temporary file", ! written ? writeError : ! flushed ? flushError : closeError);
    }

    std::error_code renameError;
    std::filesystem::rename (temp, target, renameError);
    if (renameError)
    {
        std::error_code ignored;
        std::filesystem::remove (temp, ignored);
        fail (target, "cannot replace the file", renameError.value());
    }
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
