// Feeds arbitrary bytes to both index readers, as the files a refresh left behind, and holds each
// against the document reader it replaced: the same cards, or the same error with the same text.
// Cards that are accepted must be written byte for byte as the document's dump writes them (or be
// refused with the same error), and read back unchanged. Any difference aborts.
#include "core/FileIo.h"
#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"
#include "tests/library/ReferenceIndexFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace vesk::library;

/** In memory where there is such a folder: every write ends with an fsync, which costs a disk
    little else than time. */
fs::path scratchRoot()
{
    std::error_code error;
    const auto base = fs::is_directory ("/dev/shm", error) ? fs::path ("/dev/shm") : fs::temp_directory_path();
    return base / ("index-fuzz-" + std::to_string (::getpid()));
}

/** The library the inputs are written into, removed when the fuzzer ends. */
struct ScratchLibrary
{
    ScratchLibrary() { ensureLibraryDirectories (layout.root); }

    ~ScratchLibrary()
    {
        std::error_code ignored;
        fs::remove_all (layout.root, ignored);
    }

    LibraryLayout layout { scratchRoot() };
};

const LibraryLayout& scratchLibrary()
{
    static const ScratchLibrary library;
    return library.layout;
}

std::string readAll (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

[[noreturn]] void differ (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "streamed and document index files differ: %s %s\n", what, detail.c_str());
    std::abort();
}

/** What an action gave: its value, or the type and text of what it threw. */
template <typename Value>
struct Outcome
{
    std::optional<Value> value;
    std::string error;
};

template <typename Value, typename Action>
Outcome<Value> outcomeOf (Action action)
{
    Outcome<Value> outcome;
    try
    {
        outcome.value = action();
    }
    catch (const std::exception& e)
    {
        outcome.error = std::string (typeid (e).name()) + ": " + e.what();
    }
    return outcome;
}

template <typename Card, typename Read, typename ReadReference, typename Write, typename ReferenceText>
void check (const std::string& input, const fs::path& file, Read read, ReadReference readReference, Write write,
            ReferenceText referenceText)
{
    const auto& layout = scratchLibrary();
    std::ofstream (file, std::ios::binary | std::ios::trunc) << input;

    const auto streamed = outcomeOf<std::vector<Card>> ([&] { return read (layout); });
    const auto parsed = outcomeOf<std::vector<Card>> ([&] { return readReference (layout); });
    if (streamed.value.has_value() != parsed.value.has_value())
        differ ("one reader refused", streamed.error + parsed.error);
    if (! streamed.value)
    {
        if (streamed.error != parsed.error)
            differ ("errors", streamed.error + " | " + parsed.error);
        return;
    }
    if (! reference::sameCards (*streamed.value, *parsed.value))
        differ ("cards");

    // Accepted text may hold strings that are not UTF-8: both writers must refuse them alike.
    const auto& cards = *streamed.value;
    const auto expected = outcomeOf<std::string> ([&] { return referenceText (cards); });
    const auto written = outcomeOf<bool> ([&] { return write (cards, layout); });
    if (written.value.has_value() != expected.value.has_value())
        differ ("one writer refused", written.error + expected.error);
    if (! written.value)
    {
        if (written.error != expected.error)
            differ ("writer errors", written.error + " | " + expected.error);
        return;
    }
    if (! *written.value)
        differ ("the index could not be written");
    if (readAll (file) != *expected.value)
        differ ("written bytes");
    if (! reference::sameCards (read (layout), cards))
        differ ("cards read back");
}

void checkBothIndexes (const std::string& input)
{
    const auto& layout = scratchLibrary();
    check<BrowserCard> (
        input, layout.index / "browser-index.json", [] (const auto& l) { return readBrowserIndex (l); },
        [] (const auto& l) { return reference::readBrowserIndex (l); },
        [] (const auto& cards, const auto& l) { return writeBrowserIndex (cards, l); },
        [] (const auto& cards) { return reference::browserIndexText (cards); });
    check<PluginCard> (
        input, layout.index / "plugin-index.json", [] (const auto& l) { return readPluginIndex (l); },
        [] (const auto& l) { return reference::readPluginIndex (l); },
        [] (const auto& cards, const auto& l) { return writePluginIndex (cards, l); },
        [] (const auto& cards) { return reference::pluginIndexText (cards); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);
    checkBothIndexes (input);

    // The streaming reader takes files in pieces of 256 KiB. For one input in sixteen, white
    // space in front moves the first piece's end into the middle of the text, wherever a token
    // happens to lie there.
    constexpr std::size_t pieceSize = 256 * 1024;
    if (size % 16 == 0)
        checkBothIndexes (std::string (pieceSize - size / 2, ' ') + input);
    return 0;
}
