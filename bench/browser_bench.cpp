// The two library browsers over big generated indexes: what a library load, a filter change, a
// kind change and one screen of rows cost on the message thread. 100,000 presets and 2,000
// plug-ins; a filter change should fit in one frame (16 ms) and a library load in a second.
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/PluginBrowser.h"
#include "app/vesk-rack-app/views/PresetBrowserView.h"
#include "bench/ShortRun.h"
#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;
using namespace vesk::library;

constexpr int presetCount = 100000;
constexpr int pluginCount = 2000;
constexpr int screenWidth = 1100 - 78; // the window less the mode rail
constexpr int screenHeight = 680;

std::string vendorOf (int plugin) { return "Vendor " + std::to_string (plugin / 5); }
std::string productOf (int plugin) { return "Product " + std::to_string (plugin) + " v" + std::to_string (plugin % 3 + 1); }

BrowserCard presetCardOf (int index)
{
    const int plugin = index % 500;
    BrowserCard card;
    card.presetId = "preset-" + std::to_string (index);
    card.title = "Shown " + std::to_string (index);
    card.subtitle = vendorOf (plugin) + " \xc2\xb7 " + productOf (plugin);
    card.category = "Category " + std::to_string (index % 12);
    card.character = std::string ("warm \xc2\xb7 wide") + (index % 3 == 0 ? " \xc2\xb7 bright" : "");
    card.vendor = vendorOf (plugin);
    card.product = productOf (plugin);
    card.favorite = index % 10 == 0;
    card.kind = index % 4 == 0 ? "fx" : "instrument";
    card.bank = "Bank " + std::to_string (index % 20);
    card.author = "Author";
    card.loadMechanism = "vesk_state";
    card.loadRef = "plugin-states/" + std::to_string (index) + ".vststate";
    card.pluginPath = "/usr/lib/vst3/" + std::to_string (plugin) + ".vst3";
    card.pluginFormat = "vst3";
    card.macros = { { 0, "Cutoff" }, { 1, "Resonance" } };
    return card;
}

PluginCard pluginCardOf (int index)
{
    PluginCard card;
    card.pluginId = "vendor-" + std::to_string (index / 5) + "__product-" + std::to_string (index);
    card.vendor = vendorOf (index);
    card.product = index % 50 == 0 ? "Maschine " + std::to_string (index) : productOf (index);
    card.type = index % 4 == 0 ? "fx" : "instrument";
    card.presetCount = index % 200;
    card.categories = { "Synth", "Pad" };
    card.source = "both";
    card.path = "/usr/lib/vst3/" + std::to_string (index) + ".vst3";
    card.format = "vst3";
    return card;
}

/** A library folder whose two indexes the library's own writers wrote; HOME points at an empty
    folder beside it, so the browsers' constructors read nothing. */
class GeneratedLibrary
{
public:
    GeneratedLibrary() : folder (fs::temp_directory_path() / ("vesk-browser-bench-" + std::to_string (::getpid())))
    {
        fs::remove_all (folder);
        fs::create_directories (folder / "home");
        ::setenv ("HOME", (folder / "home").c_str(), 1);

        ensureLibraryDirectories (root());
        const LibraryLayout layout (root());

        std::vector<BrowserCard> presets;
        for (int i = 0; i < presetCount; ++i)
            presets.push_back (presetCardOf (i));
        std::vector<PluginCard> plugins;
        for (int i = 0; i < pluginCount; ++i)
            plugins.push_back (pluginCardOf (i));

        if (! writeBrowserIndex (presets, layout) || ! writePluginIndex (plugins, layout))
            std::abort();
    }

    ~GeneratedLibrary()
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    GeneratedLibrary (const GeneratedLibrary&) = delete;
    GeneratedLibrary& operator= (const GeneratedLibrary&) = delete;

    fs::path root() const { return folder / "VeskLibrary"; }
    juce::File rootFile() const { return juce::File (juce::String::fromUTF8 (root().c_str())); }

    fs::path folder;
};

const GeneratedLibrary& library()
{
    static const GeneratedLibrary generated;
    return generated;
}

/** JUCE's GUI side and the program's look and feel, for as long as the benchmarks run. */
struct Gui
{
    Gui() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~Gui() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::ScopedJuceInitialiser_GUI initialiser;
    AppLookAndFeel lookAndFeel;
};

template <typename Browser>
std::unique_ptr<Browser> browserOnScreen()
{
    auto browser = std::make_unique<Browser>();
    browser->setBounds (0, 0, screenWidth, screenHeight);
    browser->setVisible (true);
    return browser;
}

template <typename Browser>
void loadInto (Browser& browser, const juce::File& root)
{
    if constexpr (std::is_same_v<Browser, PluginBrowser>)
        browser.setLibraryRoot (root);
    else
        browser.loadLibrary (root);
}

// --- reading alone: the part of a library load that is the index reader's ---------------------

void BM_ReadBrowserIndex (benchmark::State& state)
{
    const LibraryLayout layout (library().root());
    for (auto _ : state)
        benchmark::DoNotOptimize (readBrowserIndex (layout));
    state.SetItemsProcessed (state.iterations() * presetCount);
    state.counters["fileMiB"] = (double) fs::file_size (layout.index / "browser-index.json") / (1024.0 * 1024.0);
}

void BM_ReadPluginIndex (benchmark::State& state)
{
    const LibraryLayout layout (library().root());
    for (auto _ : state)
        benchmark::DoNotOptimize (readPluginIndex (layout));
    state.SetItemsProcessed (state.iterations() * pluginCount);
}

// --- the browsers ------------------------------------------------------------------------------

/** Read, filter options, first filter pass and layout. */
template <typename Browser>
void BM_LoadLibrary (benchmark::State& state)
{
    auto browser = browserOnScreen<Browser>();
    for (auto _ : state)
        loadInto (*browser, library().rootFile());
    state.counters["cards"] = (double) browser->cards.size();
}

/** One vendor choice, as the vendor box delivers it: the filter pass and the list update. */
template <typename Browser>
void BM_VendorChoice (benchmark::State& state)
{
    auto browser = browserOnScreen<Browser>();
    loadInto (*browser, library().rootFile());
    int choice = 0;
    for (auto _ : state)
    {
        browser->vendorBox.setSelectedId (2 + (choice++ % 2), juce::sendNotificationSync);
        benchmark::DoNotOptimize (browser->visibleCards.data());
    }
    state.counters["visible"] = (double) browser->visibleCards.size();
}

/** The controller fixing the kind (the preset browser also rebuilds its four boxes). */
template <typename Browser>
void BM_SetKindFilter (benchmark::State& state)
{
    auto browser = browserOnScreen<Browser>();
    loadInto (*browser, library().rootFile());
    int choice = 0;
    for (auto _ : state)
        browser->setKindFilter (choice++ % 2 == 0 ? "fx" : "instrument");
    state.counters["visible"] = (double) browser->visibleCards.size();
}

/** Scroll by one row and paint the whole list as the screen shows it. */
template <typename Browser>
void BM_ScrollAndPaintScreen (benchmark::State& state)
{
    auto browser = browserOnScreen<Browser>();
    loadInto (*browser, library().rootFile());
    auto& list = browser->list;
    juce::Image screen (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    const int rows = browser->getNumRows();

    int row = 0;
    for (auto _ : state)
    {
        row = (row + 1) % juce::jmax (1, rows - 20);
        list.setVerticalPosition ((double) row / (double) juce::jmax (1, rows - 1));
        juce::Graphics g (screen);
        list.paintEntireComponent (g, false);
    }

    state.counters["rowComponents"] = (double) list.getViewport()->getViewedComponent()->getNumChildComponents();
    state.counters["rows"] = rows;
}

BENCHMARK (BM_ReadBrowserIndex)->Unit (benchmark::kMillisecond)->MinTime (vesk::bench::minTime (2.0));
BENCHMARK (BM_ReadPluginIndex)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_LoadLibrary, PresetBrowserView)->Unit (benchmark::kMillisecond)->MinTime (vesk::bench::minTime (2.0));
BENCHMARK_TEMPLATE (BM_VendorChoice, PresetBrowserView)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_SetKindFilter, PresetBrowserView)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_ScrollAndPaintScreen, PresetBrowserView)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_LoadLibrary, PluginBrowser)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_VendorChoice, PluginBrowser)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_SetKindFilter, PluginBrowser)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_ScrollAndPaintScreen, PluginBrowser)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! vesk::bench::initialise (argc, argv))
        return 1;

    library(); // generated before JUCE starts, outside every timing
    {
        Gui gui;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
