/*
 * Writes a library to a temporary folder for the index benchmarks: template files, preset files
 * that point at templates and plug-ins by their index, a plug-in registry and an asset manifest.
 * The constructor writes every file and syncs before any timing starts, and the destructor removes
 * the folder. libraryOf builds one library per preset count on first request and keeps it until
 * the program ends, and presetCounts registers the counts the benchmarks run at.
 */
#pragma once

// A library generated for the benchmarks: presets over shared templates, a plug-in registry and
// an asset manifest, made once per size and removed when the program ends.
#include "bench/ShortRun.h"
#include "library/LibraryLayout.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace bench
{
namespace fs = std::filesystem;
using nlohmann::json;
using vesk::library::ensureLibraryDirectories;
using vesk::library::LibraryLayout;

// Presets cycle through these: a preset's template is its index modulo 100 and its plug-in its
// index modulo 500, so 10,000 presets give each template 100 presets.
inline constexpr int templateCount = 100;
inline constexpr int pluginCount = 500;

inline void writeText (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

// Five plug-ins in a row share a vendor, and the version cycles through 1 to 3: plug-in 7 is
// "Vendor 1", "Product 7 v2".
inline std::string vendorOf (int plugin) { return "Vendor " + std::to_string (plugin / 5); }
inline std::string productOf (int plugin) { return "Product " + std::to_string (plugin) + " v" + std::to_string (plugin % 3 + 1); }

inline json templateDocument (int index)
{
    // Two pages of eight encoders, with param_id counting 0 to 15 across both; the same pages
    // serve as both voice and fx pages.
    json pages = json::array();
    for (int page = 0; page < 2; ++page)
    {
        json encoders = json::array();
        for (int encoder = 0; encoder < 8; ++encoder)
            encoders.push_back ({ { "index", encoder },
                                  { "param_id", std::to_string (page * 8 + encoder) },
                                  { "display_name", "Control " + std::to_string (encoder) } });
        pages.push_back ({ { "name", "Page " + std::to_string (page) }, { "encoders", encoders } });
    }
    return { { "schema_version", 1 },
             { "template_id", "template-" + std::to_string (index) },
             { "public_name", "Template " + std::to_string (index) },
             { "control_mapping", { { "voice_pages", pages }, { "fx_pages", pages } } } };
}

inline json presetDocument (int index)
{
    // Preset 1234 gets plug-in 234, template 34, category 10 plus a second category 2, bank 14 and
    // kind instrument (1234 % 4 is 2); it is not a favourite.
    const int plugin = index % pluginCount;
    return { { "schema_version", 1 },
             { "preset_id", "preset-" + std::to_string (index) },
             { "name", "Preset " + std::to_string (index) },
             { "kind", index % 4 == 0 ? "fx" : "instrument" },
             { "plugin_identity", { { "format", "vst3" }, { "vendor", vendorOf (plugin) }, { "product", productOf (plugin) } } },
             { "load", { { "mechanism", "vesk_state" }, { "ref", "plugin-states/" + std::to_string (index) + ".vststate" } } },
             { "template_ref", "template-" + std::to_string (index % templateCount) },
             { "metadata", { { "category", "Category " + std::to_string (index % 12) },
                             { "categories", json::array ({ { { "category", "Category " + std::to_string (index % 12) },
                                                              { "subcategory", "Sub" } },
                                                            { { "category", "Category " + std::to_string (index % 7) } } }) },
                             { "character", json::array ({ "warm", "wide" }) },
                             { "tags", json::array ({ "tag-a", "tag-b" }) },
                             { "bank", "Bank " + std::to_string (index % 20) },
                             { "author", "Author" } } },
             { "browser", { { "display_name", "Shown " + std::to_string (index) }, { "favorite", index % 10 == 0 } } } };
}

/** A library of `presetCount` presets over 100 templates, 500 plug-ins in the registry (half of
    them with a legal-form word in the vendor name) and 500 manifest records. */
class GeneratedLibrary
{
public:
    explicit GeneratedLibrary (int presetCount)
        : root (fs::temp_directory_path() / ("vesk-index-bench-" + std::to_string (::getpid()) + "-" + std::to_string (presetCount)))
    {
        // Clears any folder already at this path, so files left from an earlier run cannot add to
        // the count.
        fs::remove_all (root);
        ensureLibraryDirectories (root);
        const LibraryLayout layout (root);

        for (int i = 0; i < templateCount; ++i)
            writeText (layout.templates / ("template-" + std::to_string (i) + ".json"), templateDocument (i).dump());

        // Presets are written indented, templates on one line.
        for (int i = 0; i < presetCount; ++i)
            writeText (layout.presets / ("preset-" + std::to_string (i) + ".json"), presetDocument (i).dump (2));

        json plugins = json::array();
        json assets = json::array();
        for (int plugin = 0; plugin < pluginCount; ++plugin)
        {
            // Even plug-ins get " GmbH" after the vendor, so only odd plug-ins have a registry
            // vendor identical to their presets' vendor; manifest products end in " v9", a version
            // productOf never gives.
            plugins.push_back ({ { "vendor", vendorOf (plugin) + (plugin % 2 == 0 ? " GmbH" : "") },
                                 { "product", productOf (plugin) },
                                 { "kind", "instrument" },
                                 { "path", "/usr/lib/vst3/" + std::to_string (plugin) + ".vst3" },
                                 { "uniqueId", std::to_string (plugin) } });
            assets.push_back ({ { "vendor", vendorOf (plugin) },
                                { "product", "Product " + std::to_string (plugin) + " v9" },
                                { "ref", "plugins/" + std::to_string (plugin) + ".png" } });
        }
        writeText (layout.registry / "plugins.json", json { { "schema_version", 1 }, { "plugins", plugins } }.dump (2));
        writeText (layout.assets / "manifest.json", json { { "schema_version", 1 }, { "assets", assets } }.dump (2));

        // Dirty pages written back during the timed builds would be charged to them.
        ::sync();
    }

    ~GeneratedLibrary()
    {
        // The error code form keeps remove_all from throwing in the destructor, which runs at
        // program exit.
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    GeneratedLibrary (const GeneratedLibrary&) = delete;
    GeneratedLibrary& operator= (const GeneratedLibrary&) = delete;

    fs::path root;
};

/** The preset counts the index benchmarks run at; a short run takes the smaller alone, as writing
    100,000 preset files takes tens of seconds. */
inline void presetCounts (benchmark::internal::Benchmark* benchmark)
{
    // Registered as benchmark arguments, one run per size.
    benchmark->Arg (10000);
    if (! vesk::bench::shortRun())
        benchmark->Arg (100000);
}

/** Generated once per size, removed when the benchmark program ends. */
inline const GeneratedLibrary& libraryOf (int presetCount)
{
    // The map lives until the program exits; each library's destructor then removes its folder.
    static std::map<int, std::unique_ptr<GeneratedLibrary>> libraries;
    // operator[] inserts an empty pointer on the first request for a count, and the library is
    // built then.
    auto& library = libraries[presetCount];
    if (library == nullptr)
        library = std::make_unique<GeneratedLibrary> (presetCount);
    return *library;
}
} // namespace bench
