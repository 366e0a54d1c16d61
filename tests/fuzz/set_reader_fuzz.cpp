// Feeds arbitrary bytes to the set reader as "project.json". The reader may refuse the input with
// an exception, but must never crash or hang; whatever it accepts must save and read back to the
// very same text.
#include "core/FileIo.h"
#include "core/ProjectFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

fs::path scratchFolder()
{
    const fs::path base = fs::exists ("/dev/shm") ? fs::path ("/dev/shm") : fs::temp_directory_path();
    const auto folder = base / ("set-reader-fuzz-" + std::to_string (::getpid()));
    fs::create_directories (folder / "in.veskrack");
    return folder;
}

std::string readText (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const fs::path folder = scratchFolder();
    const auto input = folder / "in.veskrack";
    const auto first = folder / "first.veskrack";
    const auto second = folder / "second.veskrack";

    vesk::core::writeFileAtomically (input / "project.json", std::string (reinterpret_cast<const char*> (data), size));

    vesk::core::Project project;
    try
    {
        project = vesk::core::loadProject (input);
    }
    catch (const std::exception&)
    {
        return 0;
    }

    // A read project holds only valid UTF-8, so saving it must succeed and be stable.
    vesk::core::saveProject (project, first);
    const auto reloaded = vesk::core::loadProject (first);
    vesk::core::saveProject (reloaded, second);

    if (readText (first / "project.json") != readText (second / "project.json"))
    {
        std::fprintf (stderr, "saved text changed on a second load and save\n");
        std::abort();
    }

    return 0;
}
