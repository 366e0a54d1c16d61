#include "library/IndexBuilder.h"

#include "core/FileIo.h"
#include "library/AssetKey.h"
#include "library/AssetManifest.h"
#include "library/HugePages.h"
#include "library/PlainName.h"
#include "library/PluginRegistry.h"
#include "library/PresetFile.h"
#include "library/TemplateFile.h"
#include "library/VendorName.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vesk::library
{
namespace
{
namespace fs = std::filesystem;

constexpr std::size_t maxMacrosPerCard = 8;

/** The macros a template gives a card, worked out once per template and build: a library holds
    far more presets than templates, and each preset of a template would otherwise reread it. */
struct TemplateMacros
{
    std::vector<CardMacro> voice;
    std::vector<CardMacro> fx;
};

/** The tally of one plug-in with the set that keeps its category list free of repeats. */
struct PluginTally
{
    PluginAggregate aggregate;
    std::unordered_set<std::string> seenCategories;
};

std::vector<CardMacro> macrosOfFirstPage (const std::vector<ControlPage>& pages)
{
    std::vector<CardMacro> macros;
    if (pages.empty())
        return macros;

    for (const auto& encoder : pages.front().encoders)
    {
        const auto& descriptor = encoder.descriptor;
        if (descriptor.param_id.empty())
            continue;

        int paramIndex = 0;
        try
        {
            // std::stoi's leniency is intended: " 7" gives 7 and "3x" gives 3.
            paramIndex = std::stoi (descriptor.param_id);
        }
        catch (const std::invalid_argument&)
        {
            continue;
        }
        catch (const std::out_of_range&)
        {
            continue;
        }

        macros.push_back ({ paramIndex, descriptor.display_name });
        if (macros.size() == maxMacrosPerCard)
            break;
    }

    return macros;
}

TemplateMacros macrosOfTemplate (const LibraryLayout& layout, const std::string& templateRef)
{
    // The reference comes from a preset file: only a plain name may become a file name, so no
    // preset can make the builder open a file outside the templates folder.
    if (! isPlainName (templateRef))
        return {};

    try
    {
        const auto file = layout.templates / (templateRef + ".json");
        if (! vesk::core::isRegularFile (file))
            return {};

        const auto loaded = loadTemplate (file);
        return { macrosOfFirstPage (loaded.control_mapping.voice_pages),
                 macrosOfFirstPage (loaded.control_mapping.fx_pages) };
    }
    catch (...)
    {
        return {}; // any failure of the template leaves its cards without macros
    }
}

std::string subtitleOf (const std::string& vendor, const std::string& product)
{
    if (product.empty())
        return vendor;
    if (vendor.empty())
        return product;
    return joinWithMiddleDot ({ vendor, product });
}

/** The card of a preset, taking its texts over. */
BrowserCard cardOf (Preset&& preset)
{
    const auto takeFirstFilled = [] (std::string& first, std::string& second)
    {
        return std::move (! first.empty() ? first : second);
    };

    BrowserCard card;
    card.presetId = std::move (preset.preset_id);
    card.title = takeFirstFilled (preset.browser.display_name, preset.name);
    card.vendor = takeFirstFilled (preset.plugin_identity.vendor, preset.metadata.vendor);
    card.product = takeFirstFilled (preset.plugin_identity.product, preset.metadata.product);
    card.subtitle = subtitleOf (card.vendor, card.product);
    card.category = std::move (preset.metadata.category);
    card.character = joinWithMiddleDot (preset.metadata.character);
    card.favorite = preset.browser.favorite;
    card.kind = preset.kind == PresetKind::Fx ? "fx" : "instrument";
    card.bank = std::move (preset.metadata.bank);
    card.pack = std::move (preset.metadata.pack);
    card.author = std::move (preset.metadata.author);
    card.loadMechanism = std::move (preset.load.mechanism);
    card.loadRef = std::move (preset.load.ref);
    card.sourceDependent = preset.load.source_dependent;
    return card;
}

void addCategory (PluginTally& tally, const std::string& category)
{
    if (! category.empty() && tally.seenCategories.insert (category).second)
        tally.aggregate.categories.push_back (category);
}

/** What the walk takes from one preset file beside its card. Made without touching shared
    state, so that the files can be read on several threads; everything order-dependent happens
    afterwards, in walk order. */
struct PresetReading
{
    bool loaded = false;
    std::string key; ///< asset key of the card's vendor and product
    std::string templateRef;
    bool fx = false;
    std::vector<std::string> categories; ///< the entries' categories, else the single category
};

/** The two image maps of a build, read by every reading thread and changed by none. */
struct ImageMaps
{
    ImageMap exact;
    ImageMap stripped;
};

PresetReading readPresetInto (const fs::path& file, const ImageMaps& images, BrowserCard& card)
{
    PresetReading reading;
    Preset preset;
    try
    {
        preset = loadPreset (file);
    }
    catch (...)
    {
        return reading; // a preset that cannot be loaded is left out
    }

    reading.loaded = true;
    reading.templateRef = std::move (preset.template_ref);
    reading.fx = preset.kind == PresetKind::Fx;

    if (! preset.metadata.categories.empty())
        for (auto& entry : preset.metadata.categories)
            reading.categories.push_back (std::move (entry.category));
    else
        reading.categories.push_back (preset.metadata.category);

    card = cardOf (std::move (preset));
    reading.key = assetKey (card.vendor, card.product);
    card.imageRef = lookupImageRef (images.exact, images.stripped, reading.key);
    return reading;
}

/** A run of consecutive preset files, read by one thread into memory of its own. */
struct PresetBlock
{
    std::vector<BrowserCard> cards;
    std::vector<PresetReading> readings;
};

constexpr std::size_t filesPerBlock = 64;

/** Reads every file on up to eight threads (the walk is bound by opening and parsing many small
    files, which spreads well over cores), block by block in file order. Meanwhile this thread
    makes `cards` one default card per file: the largest allocation of a build, whose first
    touch of every page would otherwise hold up the threads or come after them. Only this thread
    tells `onPresetsRead`, while it makes the cards and between its own blocks, so that the caller
    hears only from the thread it called on. */
std::vector<PresetBlock> readPresets (const std::vector<fs::path>& files, const ImageMaps& images,
                                      std::vector<BrowserCard>& cards,
                                      const std::function<void (std::size_t, std::size_t)>& onPresetsRead)
{
    constexpr unsigned maxThreads = 8;

    std::vector<PresetBlock> blocks ((files.size() + filesPerBlock - 1) / filesPerBlock);
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> filesRead { 0 }; // only counted for the progress: relaxed
    std::exception_ptr failure;
    std::mutex failureLock;

    const auto noteFailure = [&]
    {
        const std::lock_guard<std::mutex> lock (failureLock);
        if (failure == nullptr)
            failure = std::current_exception();
        next = blocks.size();
    };

    const auto tellProgress = [&]
    {
        if (onPresetsRead)
            onPresetsRead (filesRead.load (std::memory_order_relaxed), files.size());
    };

    const auto work = [&] (bool onCallingThread)
    {
        try
        {
            for (auto b = next++; b < blocks.size(); b = next++)
            {
                const auto first = b * filesPerBlock;
                const auto count = std::min (filesPerBlock, files.size() - first);
                auto& block = blocks[b];
                block.cards.resize (count);
                block.readings.reserve (count);
                for (std::size_t j = 0; j < count; ++j)
                    block.readings.push_back (readPresetInto (files[first + j], images, block.cards[j]));

                filesRead.fetch_add (count, std::memory_order_relaxed);
                if (onCallingThread)
                    tellProgress();
            }
        }
        catch (...)
        {
            noteFailure();
        }
    };

    const auto wanted = std::min<std::size_t> ({ std::max (1u, std::thread::hardware_concurrency()), maxThreads,
                                                blocks.size() / 4 + 1 });
    std::vector<std::thread> helpers;
    try
    {
        while (helpers.size() + 1 < wanted)
            helpers.emplace_back (work, false);
    }
    catch (...)
    {
        // Fewer threads than hoped (no resources for another): the ones running and this one
        // still read every file, and every started thread is joined below.
    }

    try
    {
        cards.reserve (files.size());
        adviseHugePages (cards.data(), cards.capacity() * sizeof (BrowserCard));

        // A step at a time, telling the progress in between: touching every page of a large
        // library's cards takes a good part of the reading.
        constexpr std::size_t cardsPerStep = 4096;
        while (cards.size() < files.size())
        {
            cards.resize (std::min (files.size(), cards.size() + cardsPerStep));
            tellProgress();
        }
    }
    catch (...)
    {
        noteFailure();
    }

    work (true);
    for (auto& helper : helpers)
        helper.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
    if (! files.empty())
        tellProgress();
    return blocks;
}

void tally (std::map<std::string, PluginTally>& tallies, const BrowserCard& card, const PresetReading& reading)
{
    auto& entry = tallies[reading.key];
    auto& aggregate = entry.aggregate;

    if (aggregate.presetCount == 0)
    {
        aggregate.vendor = card.vendor;
        aggregate.product = card.product;
        aggregate.imageRef = card.imageRef;
    }

    ++aggregate.presetCount;
    ++aggregate.kindCounts[reading.fx ? 1 : 0];

    for (const auto& category : reading.categories)
        addCategory (entry, category);
}

std::vector<PluginCard> pluginCardsOf (const std::map<std::string, PluginTally>& tallies)
{
    std::vector<PluginCard> plugins;
    plugins.reserve (tallies.size());

    for (const auto& [key, entry] : tallies)
    {
        const auto& aggregate = entry.aggregate;
        PluginCard card;
        card.pluginId = key;
        card.vendor = aggregate.vendor;
        card.product = aggregate.product;
        card.imageRef = aggregate.imageRef;
        card.presetCount = aggregate.presetCount;
        card.categories = aggregate.categories;
        card.type = aggregate.kindCounts[1] > aggregate.kindCounts[0] ? "fx" : "instrument";
        card.source = "nks";
        plugins.push_back (std::move (card));
    }

    return plugins;
}

/** Gives each preset card its plug-in's location; `cardKeys` holds the asset key of each card, in card order. */
void copyPluginLocations (std::vector<BrowserCard>& cards, const std::vector<std::string>& cardKeys,
                          const std::vector<PluginCard>& plugins)
{
    // Walking the sorted list, a later card with the same id replaces an earlier one.
    std::unordered_map<std::string, const PluginCard*> byId;
    for (const auto& plugin : plugins)
        byId[plugin.pluginId] = &plugin;

    for (std::size_t i = 0; i < cards.size(); ++i)
    {
        const auto found = byId.find (cardKeys[i]);
        if (found == byId.end())
            continue;

        cards[i].pluginPath = found->second->path;
        cards[i].pluginFormat = found->second->format;
        cards[i].pluginUniqueId = found->second->uniqueId;
    }
}

/** The presets folder's ".json" regular files in listing order; listing stops at the first error. */
std::vector<fs::path> presetFilesIn (const fs::path& folder, const std::function<void (std::size_t)>& onPresetFound)
{
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator entry (folder, error);
    const fs::directory_iterator end;

    for (; ! error && entry != end; entry.increment (error))
    {
        if (entry->path().extension() != ".json")
            continue;

        // A FIFO or a device named "x.json" would block the walk for good.
        std::error_code typeError;
        if (! entry->is_regular_file (typeError))
            continue;

        files.push_back (entry->path());
        if (onPresetFound)
            onPresetFound (files.size());
    }

    return files;
}
} // namespace

LibraryIndex buildBrowserIndex (const LibraryLayout& layout, const IndexBuildProgress& progress)
{
    ImageMaps images;
    for (const auto& record : readAssetManifest (layout.assets / "manifest.json").assets)
    {
        if (! isPluginArtworkRef (record.ref))
            continue;

        const auto key = assetKey (record.vendor, record.product);
        const auto image = "assets/" + record.ref;
        images.exact.emplace (key, image);
        images.stripped.emplace (stripVersionSuffix (key), image);
    }

    LibraryIndex index;
    std::map<std::string, PluginTally> tallies;
    std::unordered_map<std::string, TemplateMacros> templateCache;
    std::vector<std::string> cardKeys;

    const auto files = presetFilesIn (layout.presets, progress.onPresetFound);
    auto blocks = readPresets (files, images, index.cards, progress.onPresetsRead);
    cardKeys.reserve (files.size());

    // In walk order from here on: the first preset of a plug-in names it, categories keep their
    // first-seen order, and unloadable files close up.
    std::size_t kept = 0;
    std::size_t indexed = 0;
    for (auto& block : blocks)
    {
        for (std::size_t j = 0; j < block.cards.size(); ++j)
        {
            auto& reading = block.readings[j];
            if (! reading.loaded)
                continue;

            auto& card = index.cards[kept];
            card = std::move (block.cards[j]);

            if (! reading.templateRef.empty())
            {
                auto cached = templateCache.find (reading.templateRef);
                if (cached == templateCache.end())
                    cached = templateCache.emplace (reading.templateRef, macrosOfTemplate (layout, reading.templateRef)).first;

                card.macros = reading.fx ? cached->second.fx : cached->second.voice;
            }

            tally (tallies, card, reading);
            cardKeys.push_back (std::move (reading.key));
            ++kept;
        }

        indexed += block.cards.size();
        block = {}; // its cards are moved out; giving back the rest keeps the peak lower
        if (progress.onPresetsIndexed)
            progress.onPresetsIndexed (indexed, files.size());
    }
    index.cards.resize (kept);

    index.plugins = pluginCardsOf (tallies);
    mergePluginRegistry (index.plugins, layout, images.exact, images.stripped);
    sortPluginCards (index.plugins);
    copyPluginLocations (index.cards, cardKeys, index.plugins);
    return index;
}

void mergePluginRegistry (std::vector<PluginCard>& cards, const LibraryLayout& layout,
                          const ImageMap& exactImages, const ImageMap& strippedImages)
{
    const auto entries = readRegistry (layout.registry / "plugins.json");
    if (entries.empty())
        return;

    // Only the cards made from presets are matched; cards added below never are.
    std::unordered_map<std::string, std::size_t> presetCardByKey;
    for (std::size_t i = 0; i < cards.size(); ++i)
        presetCardByKey[assetKey (normalizeVendorName (cards[i].vendor), cards[i].product)] = i;

    std::unordered_set<std::string> addedKeys;

    for (const auto& entry : entries)
    {
        const auto vendor = normalizeVendorName (entry.vendor);
        const auto entryKey = assetKey (vendor, entry.product);

        if (const auto match = presetCardByKey.find (entryKey); match != presetCardByKey.end())
        {
            auto& card = cards[match->second];
            card.source = "both";
            card.path = entry.path;
            card.format = entry.format;
            card.uniqueId = entry.uniqueId;
            continue;
        }

        if (! addedKeys.insert (entryKey).second)
            continue; // the first entry of a plug-in wins

        PluginCard card;
        card.pluginId = entryKey;
        card.vendor = vendor;
        card.product = entry.product;
        card.type = entry.kind.empty() ? "unknown" : entry.kind;
        card.imageRef = lookupImageRef (exactImages, strippedImages, entryKey);
        if (! entry.category.empty())
            card.categories.push_back (entry.category);
        card.source = "vst3_scan";
        card.path = entry.path;
        card.format = entry.format;
        card.uniqueId = entry.uniqueId;
        cards.push_back (std::move (card));
    }
}

void sortPluginCards (std::vector<PluginCard>& cards)
{
    // std::string compares its chars as unsigned bytes, the order the index promises.
    std::sort (cards.begin(), cards.end(), [] (const PluginCard& a, const PluginCard& b)
    {
        if (a.vendor != b.vendor)
            return a.vendor < b.vendor;
        return a.product < b.product;
    });
}

std::string lookupImageRef (const ImageMap& exactImages, const ImageMap& strippedImages, const std::string& key)
{
    if (const auto exact = exactImages.find (key); exact != exactImages.end())
        return exact->second;
    if (const auto stripped = strippedImages.find (stripVersionSuffix (key)); stripped != strippedImages.end())
        return stripped->second;
    return {};
}

std::string stripVersionSuffix (const std::string& key)
{
    auto length = key.size();
    while (length > 0 && key[length - 1] >= '0' && key[length - 1] <= '9')
        --length;

    if (length < key.size() && length > 0 && key[length - 1] == 'v')
        return key.substr (0, length);
    return key;
}

std::string joinWithMiddleDot (const std::vector<std::string>& parts)
{
    static const std::string separator = u8" \u00B7 ";
    std::string joined;
    for (const auto& part : parts)
    {
        if (! joined.empty())
            joined += separator;
        joined += part;
    }
    return joined;
}
} // namespace vesk::library
