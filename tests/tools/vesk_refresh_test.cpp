// The refresh tool run as the application runs it: a child process whose standard output and
// error are read together.
#include "library/IndexBuilder.h"
#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"
#include "library/PluginRegistry.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Declared so startTool can copy this process's environment for the child.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vesk::library;

namespace
{
// The outcome of one tool run. exitCode stays -1 when the tool was never started or did not exit
// normally, and lines holds its combined output split at each newline.
struct ToolRun
{
    int exitCode = -1;
    std::vector<std::string> lines;

    // The number after the 10-character "@PROGRESS " prefix; stoi stops at the space before the
    // label.
    std::vector<int> percents() const
    {
        std::vector<int> result;
        for (const auto& line : lines)
            if (line.rfind ("@PROGRESS ", 0) == 0)
                result.push_back (std::stoi (line.substr (10)));
        return result;
    }

    // Everything but progress lines, with empty lines dropped, so tests can compare the tool's log
    // messages on their own.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> result;
        for (const auto& line : lines)
            if (line.rfind ("@PROGRESS ", 0) != 0 && ! line.empty())
                result.push_back (line);
        return result;
    }

    // Rejoins the lines for failure messages.
    std::string text() const
    {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
};

// pid stays -1 when the spawn failed, which finishTool takes as a run that never happened.
struct ToolProcess
{
    pid_t pid = -1;
    int output = -1; ///< standard output and error together
};

/** Starts the tool with the test's environment: no artwork roots and no plug-in folders unless a
    test names them, so nothing installed on the machine leaks in. */
ToolProcess startTool (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    // These names are stripped from the inherited environment and come back only from
    // `environment`. The artwork test sets PUBLIC to point the artwork search at a scratch folder.
    static const std::vector<std::string> controlled { "VESK_REFRESH_VST3_PATH", "VESK_REFRESH_PROBE_TIMEOUT", "PUBLIC", "USERPROFILE" };
    std::vector<std::string> envText;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        // An entry without '=' gives npos, so its whole text is taken as the name.
        const auto name = entry.substr (0, entry.find ('='));
        if (std::find (controlled.begin(), controlled.end(), name) == controlled.end())
            envText.push_back (entry);
    }
    // The test's own values are added after the filtered inherited ones.
    for (const auto& [name, value] : environment)
        envText.push_back (name + "=" + value);

    const std::string tool = std::string (VESK_BIN_DIR) + "/vesk-refresh";
    std::vector<std::string> argText { tool };
    argText.insert (argText.end(), arguments.begin(), arguments.end());

    // argv and envp point into argText and envText, which stay alive until posix_spawn has
    // returned.
    std::vector<char*> argv, envp;
    for (auto& a : argText)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : envText)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int pipeEnds[2];
    // Both ends close on exec, so the child holds the pipe only through the standard output and
    // error that the dup2 actions give it.
    EXPECT_EQ (::pipe2 (pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // One write end serves both streams, so output and errors arrive as a single sequence of
    // lines.
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

    ToolProcess process;
    const int spawned = ::posix_spawn (&process.pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    // After the actions are destroyed, the parent closes its own write end; if it kept that end
    // open, reading would never reach end of file.
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    // The write end is already closed, so the read end is closed too, and an empty ToolProcess
    // with pid -1 is returned.
    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        ADD_FAILURE() << "could not start " << tool;
        return {};
    }
    process.output = pipeEnds[0];
    return process;
}

/** Reads the tool's output to its end and reaps it. */
ToolRun finishTool (const ToolProcess& process)
{
    ToolRun run;
    if (process.pid < 0)
        return run;

    std::string output;
    char buffer[4096];
    // The loop ends only when read returns 0, once every holder of the write end has closed it. A
    // negative result appends nothing and the read is tried again.
    for (ssize_t got; (got = ::read (process.output, buffer, sizeof buffer)) != 0;)
        if (got > 0)
            output.append (buffer, static_cast<size_t> (got));
    ::close (process.output);

    int status = 0;
    ::waitpid (process.pid, &status, 0);
    // A tool killed by a signal reports -1, which the killed-refresh test expects.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

    std::string line;
    for (const char c : output)
    {
        if (c == '\n')
        {
            run.lines.push_back (line);
            line.clear();
        }
        else
            line += c;
    }
    // A last line without a newline is still kept.
    if (! line.empty())
        run.lines.push_back (line);
    return run;
}

ToolRun runTool (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    return finishTool (startTool (arguments, environment));
}

/** Every process but this one whose command line mentions `text`. */
std::vector<pid_t> processesMentioning (const std::string& text)
{
    // Scans the numeric entries of /proc and skips this process. Each cmdline holds the arguments
    // separated by NUL bytes, so a text found inside one argument is still found.
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of ("0123456789") != std::string::npos || std::stoi (name) == ::getpid())
            continue;
        std::ifstream stream (entry.path() / "cmdline", std::ios::binary);
        const std::string commandLine { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
        if (commandLine.find (text) != std::string::npos)
            found.push_back (std::stoi (name));
    }
    return found;
}

// A missing file reads as an empty string.
std::string readText (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

// Creates the parent folders first, so a test can write anywhere under the scratch folder.
void writeText (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << text;
}

// Each test gets its own scratch folder. Only the empty plug-in folder is created, so the library
// root exists only if the tool makes it.
class RefreshTool : public ::testing::Test
{
protected:
    RefreshTool()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = fs::temp_directory_path() / ("vesk-refresh-" + std::to_string (::getpid()) + "-" + info->name());
        fs::remove_all (scratch);
        fs::create_directories (noPlugins());
    }

    ~RefreshTool() override
    {
        std::error_code ignored;
        fs::remove_all (scratch, ignored);
    }

    fs::path root() const { return scratch / "Library Root"; }
    fs::path noPlugins() const { return scratch / "no-plugins"; }
    LibraryLayout layout() const { return LibraryLayout (root()); }

    // emplace leaves an existing key alone, so a VST3 path the test passes wins over the empty
    // noPlugins folder.
    ToolRun refresh (bool assetsOnly = false, std::map<std::string, std::string> environment = {}) const
    {
        environment.emplace ("VESK_REFRESH_VST3_PATH", noPlugins().string());
        std::vector<std::string> arguments { root().string() };
        if (assetsOnly)
            arguments.push_back ("--assets-only");
        return runTool (arguments, environment);
    }

    // Writes the document to presets/<id>.json with preset_id set to id, replacing any preset_id
    // it already had.
    void preset (const std::string& id, const json& document) const
    {
        auto withId = document;
        withId["preset_id"] = id;
        writeText (layout().presets / (id + ".json"), withId.dump (2));
    }

    fs::path scratch;
};

// Progress must start at 0, end at 100 and never fall. Each progress line must have a digit after
// the prefix and, later, a space before its label.
void expectWholeRisingProgress (const ToolRun& run)
{
    const auto percents = run.percents();
    ASSERT_FALSE (percents.empty());
    EXPECT_EQ (percents.front(), 0);
    EXPECT_EQ (percents.back(), 100);
    EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end())) << run.text();
    for (const auto& line : run.lines)
    {
        if (line.rfind ("@PROGRESS ", 0) == 0)
        {
            EXPECT_TRUE (std::isdigit (static_cast<unsigned char> (line[10])) && line.find (' ', 10) != std::string::npos) << line;
        }
    }
}

// The ellipse in the top-left quarter keeps the picture from being a single colour.
juce::Image testPicture (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::orange);
    g.setColour (juce::Colours::darkblue);
    g.fillEllipse (0.0f, 0.0f, static_cast<float> (width) / 2, static_cast<float> (height) / 2);
    return image;
}

void writePicture (const fs::path& file, const juce::Image& image, juce::ImageFileFormat& format)
{
    fs::create_directories (file.parent_path());
    juce::MemoryOutputStream stream;
    ASSERT_TRUE (format.writeImageToStream (image, stream));
    writeText (file, std::string (static_cast<const char*> (stream.getData()), stream.getDataSize()));
}

// Gives a size only when the bytes begin with the PNG signature and decode as PNG, so JPEG bytes
// under a .png name give nullopt.
std::optional<std::pair<int, int>> pngSize (const fs::path& file)
{
    const auto bytes = readText (file);
    if (bytes.rfind ("\x89PNG", 0) != 0)
        return std::nullopt;
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    juce::PNGImageFormat png;
    const auto image = png.decodeImage (stream);
    if (! image.isValid())
        return std::nullopt;
    return std::make_pair (image.getWidth(), image.getHeight());
}
} // namespace

// Five bad argument lists: none at all, an unknown flag, an extra argument, the flag in the wrong
// case and an empty root. Each must exit with 2, print the usage, report no progress and create no
// root.
TEST_F (RefreshTool, WrongArgumentsPrintTheUsageAndExitWith2)
{
    const auto rootText = root().string();
    const std::vector<std::vector<std::string>> cases {
        {}, { rootText, "--fast" }, { rootText, "--assets-only", "extra" }, { rootText, "--ASSETS-ONLY" }, { "" },
    };
    for (const auto& arguments : cases)
    {
        const auto run = runTool (arguments, {});
        EXPECT_EQ (run.exitCode, 2) << run.text();
        EXPECT_NE (run.text().find ("Usage: vesk-refresh LIBRARY_ROOT [--assets-only]"), std::string::npos) << run.text();
        EXPECT_TRUE (run.percents().empty());
    }
    EXPECT_FALSE (fs::exists (root()));
}

// A refresh of a root that does not exist yet creates every folder and writes each index, registry
// and manifest file with an empty list and its schema version.
TEST_F (RefreshTool, EmptyRootGetsItsFoldersAndEmptyFiles)
{
    const auto run = refresh();
    ASSERT_EQ (run.exitCode, 0) << run.text();
    expectWholeRisingProgress (run);
    ASSERT_FALSE (run.logLines().empty());
    EXPECT_EQ (run.logLines().front(), "Indexed 0 presets, 0 plugins; 0 images imported, 0 failed");

    for (const auto* folder : { "presets", "templates", "plugin-states", "assets/plugins", "index", "registry" })
        EXPECT_TRUE (fs::is_directory (root() / folder)) << folder;

    EXPECT_EQ (readText (layout().index / "browser-index.json"), "{\n  \"cards\": [],\n  \"schema_version\": 5\n}\n");
    EXPECT_EQ (readText (layout().index / "plugin-index.json"), "{\n  \"plugins\": [],\n  \"schema_version\": 1\n}\n");
    EXPECT_EQ (readText (layout().registry / "plugins.json"), "{\n  \"plugins\": [],\n  \"schema_version\": 1\n}\n");
    EXPECT_EQ (readText (layout().assets / "manifest.json"), "{\n  \"assets\": [],\n  \"schema_version\": 1\n}\n");
}

// The tool's index files must match, byte for byte, what buildBrowserIndex and the write functions
// produce in this process from the same library. The broken preset is left out. The log expects 3
// plugins, from the two registry entries and the two presets' identities, and one of those
// identities is not in the registry.
TEST_F (RefreshTool, IndexesMatchTheInProcessBuild)
{
    writeText (layout().templates / "map.json",
               R"({"control_mapping": {"voice_pages": [{"encoders": [{"param_id": "2", "display_name": "Cutoff"}, {"param_id": "5", "display_name": "Drive"}]}]}})");
    preset ("one", { { "name", "One" }, { "template_ref", "map" },
                     { "plugin_identity", { { "vendor", "Acme Audio" }, { "product", "Synth" } } },
                     { "metadata", { { "category", "Bass" }, { "character", { "dark", "wide" } } } } });
    preset ("two", { { "name", u8"Zw\u00F6lf" }, { "kind", "fx" }, { "plugin_identity", { { "vendor", "Beta" }, { "product", "Verb" } } } });
    writeText (layout().presets / "broken.json", "{ nope");
    writeText (layout().registry / "plugins.json",
               R"({"plugins": [{"vendor": "Acme Audio GmbH", "product": "Synth", "path": "/opt/synth.vst3", "uniqueId": "42"},
                               {"vendor": "Gamma", "product": "Delay", "kind": "fx", "path": "/opt/delay.vst3"}]})");

    const auto run = refresh (true);
    ASSERT_EQ (run.exitCode, 0) << run.text();
    EXPECT_EQ (run.logLines().front(), "Indexed 2 presets, 3 plugins; 0 images imported, 0 failed");

    const auto expected = buildBrowserIndex (layout());
    ASSERT_EQ (expected.cards.size(), 2u);
    ASSERT_EQ (expected.plugins.size(), 3u);

    const LibraryLayout inProcess (scratch / "in-process");
    fs::create_directories (inProcess.index);
    ASSERT_TRUE (writeBrowserIndex (expected.cards, inProcess));
    ASSERT_TRUE (writePluginIndex (expected.plugins, inProcess));
    EXPECT_EQ (readText (layout().index / "browser-index.json"), readText (inProcess.index / "browser-index.json"));
    EXPECT_EQ (readText (layout().index / "plugin-index.json"), readText (inProcess.index / "plugin-index.json"));

    // The card for "one" is expected to take the registry path even though the registry's vendor
    // has an extra word. It also takes its macros in the template's encoder order, so the second
    // macro is "Drive".
    const auto cards = readBrowserIndex (layout());
    const auto one = std::find_if (cards.begin(), cards.end(), [] (const BrowserCard& c) { return c.presetId == "one"; });
    ASSERT_NE (one, cards.end());
    EXPECT_EQ (one->pluginPath, "/opt/synth.vst3");
    ASSERT_EQ (one->macros.size(), 2u);
    EXPECT_EQ (one->macros[1].label, "Drive");
}

// Three preset files are read, including the broken one, but only two cards are written and
// checked. The lines are kept from "Building indexes" onward, so the earlier phases' lines do not
// matter here.
TEST_F (RefreshTool, IndexPhasesCountTheirPresetsAndCardsWithinTheirOwnPercents)
{
    preset ("one", { { "name", "One" }, { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } } });
    preset ("two", { { "name", "Two" }, { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } } });
    writeText (layout().presets / "broken.json", "{ nope");

    const auto run = refresh (true);
    ASSERT_EQ (run.exitCode, 0) << run.text();
    expectWholeRisingProgress (run);

    // Three preset files are found and read, two of them become cards.
    std::vector<std::string> fromTheBuild;
    for (const auto& line : run.lines)
        if (line.rfind ("@PROGRESS ", 0) == 0 && (! fromTheBuild.empty() || line == "@PROGRESS 75 Building indexes"))
            fromTheBuild.push_back (line);
    const std::vector<std::string> expected {
        "@PROGRESS 75 Building indexes",
        "@PROGRESS 84 Reading presets (3 of 3)",
        "@PROGRESS 89 Indexing presets (3 of 3)",
        "@PROGRESS 90 Writing preset index",
        "@PROGRESS 92 Writing preset index (2 of 2)",
        "@PROGRESS 93 Writing plug-in index",
        "@PROGRESS 95 Checking preset index",
        "@PROGRESS 97 Checking preset index (2 of 2)",
        "@PROGRESS 98 Checking plug-in index",
        "@PROGRESS 100 Refresh complete",
    };
    EXPECT_EQ (fromTheBuild, expected) << run.text();
}

TEST_F (RefreshTool, ScansTheTestPluginsIntoTheRegistryAndKeepsTheirDiscoveryDates)
{
    preset ("lead", { { "name", "Lead" }, { "plugin_identity", { { "vendor", "Vesk Test" }, { "product", "Test Synth" } } } });
    const std::map<std::string, std::string> scanTestPlugins { { "VESK_REFRESH_VST3_PATH", VESK_TEST_PLUGIN_DIR } };

    // The first scan registers Test Fx and Test Synth, and names Broken.vst3 as not loadable.
    const auto first = refresh (false, scanTestPlugins);
    ASSERT_EQ (first.exitCode, 0) << first.text();
    expectWholeRisingProgress (first);
    EXPECT_EQ (first.logLines().front(), "Indexed 1 presets, 2 plugins; 0 images imported, 0 failed");
    EXPECT_NE (first.text().find ("Broken.vst3: no loadable VST3 plugin"), std::string::npos) << first.text();

    auto entries = readRegistry (layout().registry / "plugins.json");
    ASSERT_EQ (entries.size(), 2u) << readText (layout().registry / "plugins.json");
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.product < b.product; });
    const auto& fx = entries[0];
    const auto& synth = entries[1];
    EXPECT_EQ (fx.product, "Test Fx");
    EXPECT_EQ (fx.kind, "fx");
    EXPECT_EQ (synth.product, "Test Synth");
    EXPECT_EQ (synth.kind, "instrument");
    EXPECT_EQ (synth.path, (fs::path (VESK_TEST_PLUGIN_DIR) / "Test Synth.vst3").string());
    for (const auto& entry : entries)
    {
        EXPECT_EQ (entry.vendor, "Vesk Test");
        EXPECT_EQ (entry.format, "vst3");
        EXPECT_EQ (entry.source, "vst3_scan");
        // The expectations fix the id at 8 characters and the discovery time at 20, the length of
        // the timestamp written below.
        EXPECT_EQ (entry.uniqueId.size(), 8u);
        EXPECT_FALSE (entry.version.empty());
        EXPECT_FALSE (entry.category.empty());
        EXPECT_FALSE (entry.architecture.empty());
        EXPECT_FALSE (entry.registryId.empty());
        EXPECT_EQ (entry.discoveredAt.size(), 20u) << entry.discoveredAt;
        EXPECT_TRUE (entry.resolved);
    }

    const auto cards = readBrowserIndex (layout());
    ASSERT_EQ (cards.size(), 1u);
    EXPECT_EQ (cards[0].pluginPath, synth.path);
    EXPECT_EQ (cards[0].pluginUniqueId, synth.uniqueId);
    const auto plugins = readPluginIndex (layout());
    ASSERT_EQ (plugins.size(), 2u);
    EXPECT_EQ (plugins[0].product, "Test Fx");
    EXPECT_EQ (plugins[0].source, "vst3_scan");
    // Test Synth is both scanned and named by a preset, so its source is "both"; Test Fx was only
    // scanned.
    EXPECT_EQ (plugins[1].source, "both");

    // A plug-in the registry already knew keeps the date it was first found.
    for (auto& entry : entries)
        entry.discoveredAt = entry.updatedAt = "2001-02-03T04:05:06Z";
    ASSERT_TRUE (writeRegistry (entries, layout().registry / "plugins.json"));

    const auto second = refresh (false, scanTestPlugins);
    ASSERT_EQ (second.exitCode, 0) << second.text();
    const auto rescanned = readRegistry (layout().registry / "plugins.json");
    ASSERT_EQ (rescanned.size(), 2u);
    for (const auto& entry : rescanned)
    {
        EXPECT_EQ (entry.discoveredAt, "2001-02-03T04:05:06Z");
        EXPECT_EQ (entry.updatedAt, "2001-02-03T04:05:06Z"); // nothing about it changed
    }
}

TEST_F (RefreshTool, ImportsNativeInstrumentsArtworkAsPngsWithinTheSizeLimit)
{
    const auto images = scratch / "Public" / "NI Resources" / "image";
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // The longer side is limited to 512, so 1024 by 600 becomes 512 by 300, and 100 by 2000
    // becomes 100 * 512 / 2000 = 25.6, kept as 26 wide. The 300 by 200 picture is not enlarged,
    // and its JPEG bytes come out as a real PNG.
    writePicture (images / "Big Synth" / "MST_artwork.png", testPicture (1024, 600), png);
    writePicture (images / "Small Keys" / "MST_plugin.png", testPicture (300, 200), jpeg); // JPEG bytes under a PNG name
    writePicture (images / "Tall Vendor" / "Tall Pad" / "MST_plugin.png", testPicture (100, 2000), png);
    // Text under a picture name is counted as the one failed import and leaves no output file.
    writeText (images / "Broken Art" / "MST_plugin.png", "not a picture at all");
    preset ("big", { { "plugin_identity", { { "vendor", "Native Instruments" }, { "product", "Big Synth" } } } });

    const auto run = refresh (false, { { "PUBLIC", (scratch / "Public").string() } });
    ASSERT_EQ (run.exitCode, 0) << run.text();
    EXPECT_EQ (run.logLines().front(), "Indexed 1 presets, 1 plugins; 3 images imported, 1 failed");

    const auto artwork = layout().assets / "plugins";
    EXPECT_EQ (pngSize (artwork / "native-instruments__big-synth.png"), std::make_pair (512, 300));
    EXPECT_EQ (pngSize (artwork / "native-instruments__small-keys.png"), std::make_pair (300, 200));
    EXPECT_EQ (pngSize (artwork / "tall-vendor__tall-pad.png"), std::make_pair (26, 512));
    EXPECT_FALSE (fs::exists (artwork / "native-instruments__broken-art.png"));

    // Only .png files may remain in the artwork folder, so nothing written on the way to a picture
    // is left behind.
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator (artwork))
        if (entry.path().extension() != ".png")
            leftovers.push_back (entry.path().filename().string());
    EXPECT_TRUE (leftovers.empty()) << leftovers.front();

    const auto cards = readBrowserIndex (layout());
    ASSERT_EQ (cards.size(), 1u);
    EXPECT_EQ (cards[0].imageRef, "assets/plugins/native-instruments__big-synth.png");
}

// Even with a scan folder set, --assets-only must leave the registry text untouched. The stale
// plugin index is still rebuilt from that registry, and its one entry gets the id "gamma__delay".
TEST_F (RefreshTool, AssetsOnlyLeavesTheRegistryAsItWasButRebuildsTheIndexes)
{
    const std::string registryText = R"({"plugins":[{"vendor":"Gamma","product":"Delay","kind":"fx","path":"/opt/delay.vst3","discoveredAt":"then"}]})";
    writeText (layout().registry / "plugins.json", registryText);
    const auto stalePluginIndex = R"({"plugins": [{"pluginId": "stale"}], "schema_version": 1})";
    writeText (layout().index / "plugin-index.json", stalePluginIndex);

    const auto run = refresh (true, { { "VESK_REFRESH_VST3_PATH", VESK_TEST_PLUGIN_DIR } });
    ASSERT_EQ (run.exitCode, 0) << run.text();
    expectWholeRisingProgress (run);
    EXPECT_EQ (readText (layout().registry / "plugins.json"), registryText);

    const auto plugins = readPluginIndex (layout());
    ASSERT_EQ (plugins.size(), 1u);
    EXPECT_EQ (plugins[0].pluginId, "gamma__delay");
    EXPECT_EQ (plugins[0].path, "/opt/delay.vst3");
}

// A first refresh writes good indexes. Then a new preset is added and the registry is cut off
// mid-entry. In both modes the refresh must fail, report "Refresh failed: ", stop short of 100,
// and leave the previous indexes and the damaged registry exactly as they were.
TEST_F (RefreshTool, AMalformedRegistryFailsAndLeavesThePreviousIndexes)
{
    preset ("one", { { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } } });
    ASSERT_EQ (refresh().exitCode, 0);
    const auto browserBefore = readText (layout().index / "browser-index.json");
    const auto pluginsBefore = readText (layout().index / "plugin-index.json");
    ASSERT_NE (browserBefore.find ("\"one\""), std::string::npos);

    preset ("two", { { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } } });
    writeText (layout().registry / "plugins.json", "{ \"plugins\": [ {\"vendor\": ");

    for (const bool assetsOnly : { false, true })
    {
        const auto run = refresh (assetsOnly);
        EXPECT_NE (run.exitCode, 0) << run.text();
        ASSERT_FALSE (run.logLines().empty());
        EXPECT_EQ (run.logLines().front().rfind ("Refresh failed: ", 0), 0u) << run.text();
        EXPECT_NE (run.percents().back(), 100);
        EXPECT_EQ (readText (layout().index / "browser-index.json"), browserBefore);
        EXPECT_EQ (readText (layout().index / "plugin-index.json"), pluginsBefore);
        EXPECT_EQ (readText (layout().registry / "plugins.json"), "{ \"plugins\": [ {\"vendor\": ");
    }
}

TEST_F (RefreshTool, AFolderThatCannotBeCreatedFailsTheRefresh)
{
    // A plain file where the index folder belongs makes creating that folder fail.
    writeText (root() / "index", "a file where the index folder belongs");
    const auto run = refresh();
    EXPECT_NE (run.exitCode, 0);
    ASSERT_FALSE (run.logLines().empty());
    EXPECT_EQ (run.logLines().front(), "Refresh failed: cannot create the folder " + layout().index.string());
}

// Plugin Pair.vst3 holds two plug-ins, and only Pair Gain is registered. Unlisted Pair.vst3 is
// skipped as not loadable.
TEST_F (RefreshTool, ABundleWithSeveralPluginsRegistersOnlyTheOneTheRackLoads)
{
    const auto pair = (fs::path (VESK_PAIR_TEST_PLUGIN_DIR) / "Plugin Pair.vst3").string();
    const auto unlisted = (fs::path (VESK_PAIR_TEST_PLUGIN_DIR) / "Unlisted Pair.vst3").string();
    const std::map<std::string, std::string> scanPairs { { "VESK_REFRESH_VST3_PATH", VESK_PAIR_TEST_PLUGIN_DIR } };

    const auto first = refresh (false, scanPairs);
    ASSERT_EQ (first.exitCode, 0) << first.text();
    const std::vector<std::string> expectedLog {
        "Indexed 0 presets, 1 plugins; 0 images imported, 0 failed",
        "Scanned 1 VST3 plugins",
        "Registered 1 of 2 plugins in " + pair + ": Pair Gain, the one the rack loads",
        "Skipped " + unlisted + ": no loadable VST3 plugin",
    };
    EXPECT_EQ (first.logLines(), expectedLog) << first.text();

    auto entries = readRegistry (layout().registry / "plugins.json");
    ASSERT_EQ (entries.size(), 1u) << readText (layout().registry / "plugins.json");
    EXPECT_EQ (entries[0].product, "Pair Gain");
    EXPECT_EQ (entries[0].vendor, "Vesk Test");
    EXPECT_EQ (entries[0].kind, "fx");
    EXPECT_EQ (entries[0].path, pair);
    ASSERT_EQ (readPluginIndex (layout()).size(), 1u);
    EXPECT_EQ (readPluginIndex (layout())[0].product, "Pair Gain");

    // A registry written before holds a card for the second plug-in too; the refresh drops it and
    // keeps the first one's discovery date.
    entries[0].discoveredAt = entries[0].updatedAt = "2001-02-03T04:05:06Z";
    auto second = entries[0];
    second.product = "Pair Gain Sidechain";
    second.uniqueId = "00000002";
    entries.push_back (second);
    ASSERT_TRUE (writeRegistry (entries, layout().registry / "plugins.json"));

    const auto again = refresh (false, scanPairs);
    ASSERT_EQ (again.exitCode, 0) << again.text();
    const auto rescanned = readRegistry (layout().registry / "plugins.json");
    ASSERT_EQ (rescanned.size(), 1u);
    EXPECT_EQ (rescanned[0].product, "Pair Gain");
    EXPECT_EQ (rescanned[0].discoveredAt, "2001-02-03T04:05:06Z");
    EXPECT_EQ (readPluginIndex (layout()).size(), 1u);
}

// Bad plug-ins are copied into this test's scratch folder, so any process whose command line names
// that folder belongs to this test.
class RefreshToolWithBadPlugins : public RefreshTool
{
protected:
    RefreshToolWithBadPlugins()
    {
        // Copies in the test's own folder, so any process still naming them was started by this test.
        fs::copy (VESK_BAD_TEST_PLUGIN_DIR, badPlugins(), fs::copy_options::recursive);
    }

    fs::path badPlugins() const { return scratch / "bad plugins"; }

    // The VST3 path lists the good and the bad folders separated by ':'; probeSeconds becomes the
    // probe timeout.
    std::map<std::string, std::string> scanEverything (const std::string& probeSeconds) const
    {
        return { { "VESK_REFRESH_VST3_PATH", std::string (VESK_TEST_PLUGIN_DIR) + ":" + badPlugins().string() },
                 { "VESK_REFRESH_PROBE_TIMEOUT", probeSeconds } };
    }

    /** Waits up to `limit` for `condition`; probes end on their own clock, not the test's. */
    template <typename Condition>
    static bool eventually (Condition condition, std::chrono::seconds limit)
    {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return true;
    }
};

TEST_F (RefreshToolWithBadPlugins, PluginsThatCrashOrHangWhileLoadingAreNamedAndLeftOut)
{
    // A 5-second probe timeout lets the hanging plug-in be given up on within the run. It is also
    // the "5 s" in the expected log line.
    const auto run = refresh (false, scanEverything ("5"));
    ASSERT_EQ (run.exitCode, 0) << run.text();
    expectWholeRisingProgress (run);

    const auto good = fs::path (VESK_TEST_PLUGIN_DIR);
    const std::vector<std::string> expectedLog {
        "Indexed 0 presets, 2 plugins; 0 images imported, 0 failed",
        "Scanned 2 VST3 plugins",
        "Skipped " + (good / "Broken.vst3").string() + ": no loadable VST3 plugin",
        "Skipped " + (badPlugins() / "Crashing.vst3").string() + ": crashed while loading (signal 6)",
        "Skipped " + (badPlugins() / "Hanging.vst3").string() + ": timed out after 5 s while loading",
    };
    EXPECT_EQ (run.logLines(), expectedLog) << run.text();

    // The scan order is read from lines containing " Scanning " (10 characters) and ending in
    // ".vst3": the good folder's bundles in name order, then the bad folder's.
    std::vector<std::string> scanned;
    for (const auto& line : run.lines)
        if (const auto at = line.find (" Scanning "); at != std::string::npos && line.size() > 5 && line.substr (line.size() - 5) == ".vst3")
            scanned.push_back (line.substr (at + 10));
    const std::vector<std::string> bundleOrder { "Broken.vst3", "Test Fx.vst3", "Test Synth.vst3", "Crashing.vst3", "Hanging.vst3" };
    EXPECT_EQ (scanned, bundleOrder);

    auto entries = readRegistry (layout().registry / "plugins.json");
    std::vector<std::string> registered;
    for (const auto& entry : entries)
        registered.push_back (entry.product + " at " + entry.path);
    const std::vector<std::string> expectedRegistered { "Test Fx at " + (good / "Test Fx.vst3").string(),
                                                        "Test Synth at " + (good / "Test Synth.vst3").string() };
    EXPECT_EQ (registered, expectedRegistered);
    EXPECT_EQ (readPluginIndex (layout()).size(), 2u);

    // No probe may outlive the tool; a process still naming the bad folder would be one that was
    // left behind.
    EXPECT_TRUE (processesMentioning (badPlugins().string()).empty());
}

TEST_F (RefreshToolWithBadPlugins, AKilledRefreshLeavesNoProbeRunning)
{
    const auto hanging = (badPlugins() / "Hanging.vst3").string();
    // A 600-second probe timeout keeps the hanging probe alive until the tool is killed.
    const auto tool = startTool ({ root().string() }, { { "VESK_REFRESH_VST3_PATH", badPlugins().string() },
                                                        { "VESK_REFRESH_PROBE_TIMEOUT", "600" } });
    ASSERT_GT (tool.pid, 0);
    // Waits up to 30 s for the hanging probe to start, so the kill comes while it is running.
    ASSERT_TRUE (eventually ([&] { return ! processesMentioning (hanging).empty(); }, std::chrono::seconds (30)));

    // What the application does to cancel a refresh.
    ::kill (tool.pid, SIGKILL);
    // finishTool still drains the pipe and reaps the tool. A signal death gives -1.
    const auto run = finishTool (tool);
    EXPECT_EQ (run.exitCode, -1);

    // The probe must end on its own within 10 s of its parent being killed.
    EXPECT_TRUE (eventually ([&] { return processesMentioning (hanging).empty(); }, std::chrono::seconds (10)));
}
