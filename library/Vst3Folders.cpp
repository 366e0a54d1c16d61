/*
 * Builds the list of VST3 folders to scan on Linux. An environment override,
 * VESK_REFRESH_VST3_PATH, is split on colons; when it is unset or empty, the standard list is
 * used. The standard list adds ~/.vst3 only when homeFolder finds a home, reading HOME before the
 * password database.
 */
#include "library/Vst3Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vesk::library
{
namespace
{
/** HOME, else the password database's entry, as the system's own programs find the home folder. */
std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::u8path (home);
    if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::filesystem::u8path (entry->pw_dir);
    return {};
}
} // namespace

std::vector<std::filesystem::path> standardVst3Folders()
{
    std::vector<std::filesystem::path> folders;
    if (const auto home = homeFolder(); ! home.empty())
        folders.push_back (home / ".vst3");
    folders.emplace_back ("/usr/lib/vst3");
    folders.emplace_back ("/usr/local/lib/vst3");
    return folders;
}

std::vector<std::filesystem::path> vst3ScanFolders()
{
    const char* overridden = std::getenv ("VESK_REFRESH_VST3_PATH");
    if (overridden == nullptr || *overridden == '\0')
        return standardVst3Folders();

    std::vector<std::filesystem::path> folders;
    const std::string list (overridden);
    // For "a::b:" the ends found are 1, 2, 4 and 5, so only "a" and "b" are kept; the <= lets a
    // last entry with no trailing colon be read before start passes the size.
    for (std::size_t start = 0; start <= list.size();)
    {
        const auto end = std::min (list.find (':', start), list.size());
        if (end > start)
            folders.push_back (std::filesystem::u8path (list.substr (start, end - start)));
        start = end + 1;
    }
    return folders;
}
} // namespace vesk::library
