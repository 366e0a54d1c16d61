// Feeds arbitrary bytes to both index readers, as the files a refresh left behind. They may refuse
// the input with an exception, but must never crash, hang or hit undefined behaviour; cards they
// accept must write and read back to the same file text.
#include "core/FileIo.h"
#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
const vesk::library::LibraryLayout& scratchLibrary()
{
    static const vesk::library::LibraryLayout layout = []
    {
        const auto root = std::filesystem::temp_directory_path() / ("index-fuzz-" + std::to_string (::getpid()));
        vesk::library::ensureLibraryDirectories (root);
        return vesk::library::LibraryLayout (root);
    }();
    return layout;
}

std::string readAll (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

template <typename Read, typename Write>
void checkRoundTrip (const std::string& input, const std::filesystem::path& file, Read read, Write write)
{
    const auto& layout = scratchLibrary();
    vesk::core::writeFileAtomically (file, input);

    decltype (read (layout)) cards;
    try
    {
        cards = read (layout);
    }
    catch (const std::exception&)
    {
        return;
    }

    // Accepted text may still hold strings that are not valid UTF-8; the writer refuses those.
    try
    {
        if (! write (cards, layout))
            std::abort();
    }
    catch (const std::exception&)
    {
        return;
    }
    const auto first = readAll (file);
    if (! write (read (layout), layout) || readAll (file) != first)
    {
        std::fprintf (stderr, "index text changed on a second read and write\n");
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto& layout = scratchLibrary();
    checkRoundTrip (input, layout.index / "browser-index.json",
                    [] (const auto& l) { return vesk::library::readBrowserIndex (l); },
                    [] (const auto& cards, const auto& l) { return vesk::library::writeBrowserIndex (cards, l); });
    checkRoundTrip (input, layout.index / "plugin-index.json",
                    [] (const auto& l) { return vesk::library::readPluginIndex (l); },
                    [] (const auto& cards, const auto& l) { return vesk::library::writePluginIndex (cards, l); });
    return 0;
}
