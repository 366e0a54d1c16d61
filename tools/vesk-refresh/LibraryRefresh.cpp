#include "tools/vesk-refresh/LibraryRefresh.h"

#include "library/ArtworkDiscovery.h"
#include "library/AssetImport.h"
#include "library/IndexBuilder.h"
#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"
#include "library/PluginRegistry.h"
#include "library/Vst3Folders.h"
#include "tools/vesk-refresh/JuceImageConverter.h"
#include "tools/vesk-refresh/PhaseProgress.h"
#include "tools/vesk-refresh/Vst3Scanner.h"

#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vesk::refresh
{
namespace
{
namespace fs = std::filesystem;
using namespace vesk::library;

/** How often the long phases of a large library say how far they are: 100,000 presets give a
    line every few tens of milliseconds, a small library a line at the end of each phase. */
constexpr std::size_t presetsPerProgressLine = 2500;

[[noreturn]] void fail (const std::string& reason)
{
    throw std::runtime_error (reason);
}

std::string utcNow()
{
    const auto now = std::time (nullptr);
    std::tm parts {};
    gmtime_r (&now, &parts);
    char text[32];
    std::strftime (text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

void requireLibraryFolders (const fs::path& root)
{
    ensureLibraryDirectories (root);

    const LibraryLayout layout (root);
    for (const auto& folder : { layout.presets, layout.templates, layout.pluginStates,
                                layout.assets / "plugins", layout.index, layout.registry })
    {
        std::error_code error;
        if (! fs::is_directory (folder, error))
            fail ("cannot create the folder " + folder.u8string());
    }
}

/** Scans the plug-ins and replaces the registry; returns the log lines for what was passed over. */
std::vector<std::string> refreshRegistry (const LibraryLayout& layout, RefreshOutput& output)
{
    const auto file = layout.registry / "plugins.json";

    // Read before anything is written: an unreadable registry fails the refresh rather than
    // losing the discovery dates it holds.
    const auto known = readRegistry (file);

    output.progress (5, "Scanning plug-ins");
    const auto scan = scanVst3Plugins (vst3ScanFolders(), known, utcNow(),
                                       [&output] (int position, int count, const std::string& name)
                                       {
                                           output.progress (5 + 40 * position / count, "Scanning " + name);
                                       });

    output.progress (45, "Writing plug-in registry");
    if (! writeRegistry (scan.entries, file))
        fail ("cannot write " + file.u8string());

    const auto readBack = readRegistry (file);
    if (readBack.size() != scan.entries.size())
        fail (file.u8string() + " did not read back");

    std::vector<std::string> details;
    details.push_back ("Scanned " + std::to_string (scan.entries.size()) + " VST3 plugins");
    for (const auto& several : scan.multiPluginBundles)
        details.push_back ("Registered 1 of " + std::to_string (several.pluginCount) + " plugins in " + several.bundle
                           + ": " + several.loadedPlugin + ", the one the rack loads");
    for (const auto& skipped : scan.skippedBundles)
        details.push_back ("Skipped " + skipped.bundle + ": " + skipped.reason);
    return details;
}

/** True when `read` gives back the cards written, judged by their ids in order. */
template <typename Card, typename Id>
bool readsBack (const std::vector<Card>& read, const std::vector<Card>& written, Id id)
{
    if (read.size() != written.size())
        return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (id (read[i]) != id (written[i]))
            return false;
    return true;
}

/** Builds the indexes from 75 to 89 percent: the presets found stay at 75 (their number is not
    known before the listing ends), reading them takes the most time and moves to 84, putting them
    in order moves to 89. */
LibraryIndex buildIndexes (const LibraryLayout& layout, RefreshOutput& output)
{
    output.progress (75, "Building indexes");
    PhaseProgress listing (output, 75, 75, "Listing presets", presetsPerProgressLine);
    PhaseProgress reading (output, 75, 84, "Reading presets", presetsPerProgressLine);
    PhaseProgress indexing (output, 85, 89, "Indexing presets", presetsPerProgressLine);

    IndexBuildProgress progress;
    progress.onPresetFound = [&listing] (std::size_t found) { listing.advance (found); };
    progress.onPresetsRead = [&reading] (std::size_t read, std::size_t total) { reading.advance (read, total); };
    progress.onPresetsIndexed = [&indexing] (std::size_t indexed, std::size_t total) { indexing.advance (indexed, total); };
    return buildBrowserIndex (layout, progress);
}

/** Writes both indexes and reads each back, a progress step apiece; the preset index, which grows
    with the library, also moves within its step. */
void writeIndexes (const LibraryIndex& index, const LibraryLayout& layout, RefreshOutput& output)
{
    const auto browserFile = (layout.index / "browser-index.json").u8string();
    const auto pluginFile = (layout.index / "plugin-index.json").u8string();
    const auto presetId = [] (const BrowserCard& card) -> const std::string& { return card.presetId; };
    const auto pluginId = [] (const PluginCard& card) -> const std::string& { return card.pluginId; };

    const auto cardCount = index.cards.size();

    output.progress (90, "Writing preset index");
    PhaseProgress writing (output, 90, 92, "Writing preset index", presetsPerProgressLine);
    const auto countWritten = [&] (std::size_t written) { writing.advance (written, cardCount); };
    if (! writeBrowserIndexWithProgress (index.cards, layout, countWritten))
        fail ("cannot write " + browserFile);

    output.progress (93, "Writing plug-in index");
    if (! writePluginIndex (index.plugins, layout))
        fail ("cannot write " + pluginFile);

    output.progress (95, "Checking preset index");
    PhaseProgress checking (output, 95, 97, "Checking preset index", presetsPerProgressLine);
    const auto countRead = [&] (std::size_t read) { checking.advance (read, cardCount); };
    if (! readsBack (readBrowserIndexWithProgress (layout, countRead), index.cards, presetId))
        fail (browserFile + " did not read back");

    output.progress (98, "Checking plug-in index");
    if (! readsBack (readPluginIndex (layout), index.plugins, pluginId))
        fail (pluginFile + " did not read back");
}
} // namespace

int runRefresh (const fs::path& root, bool assetsOnly, RefreshOutput& output)
{
    try
    {
        output.progress (0, "Preparing library");
        requireLibraryFolders (root);
        const LibraryLayout layout (root);

        std::vector<std::string> details;
        if (! assetsOnly)
            details = refreshRegistry (layout, output);

        output.progress (assetsOnly ? 10 : 50, "Importing artwork");
        JuceImageConverter converter;
        int imported = 0;
        int failed = 0;
        const auto manifest = importAssets (nativeInstrumentsResourceRoots(), layout.assets, converter, imported, failed);

        const auto manifestFile = layout.assets / "manifest.json";
        if (readAssetManifest (manifestFile).assets.size() != manifest.assets.size())
            fail (manifestFile.u8string() + " did not read back");

        const auto index = buildIndexes (layout, output);

        writeIndexes (index, layout, output);

        output.log ("Indexed " + std::to_string (index.cards.size()) + " presets, "
                    + std::to_string (index.plugins.size()) + " plugins; " + std::to_string (imported)
                    + " images imported, " + std::to_string (failed) + " failed");
        for (const auto& line : details)
            output.log (line);

        output.progress (100, "Refresh complete");
        return 0;
    }
    catch (const std::exception& error)
    {
        output.log (std::string ("Refresh failed: ") + error.what());
    }
    catch (...)
    {
        output.log ("Refresh failed: unexpected error");
    }
    return 1;
}
} // namespace vesk::refresh
