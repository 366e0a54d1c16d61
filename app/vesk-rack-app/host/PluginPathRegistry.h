#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

/** The plug-in files the user located by hand, by asset key, kept in "VeskRack/plugin-paths.json"
    in the user's application-data folder. Message thread only; nothing is reported on failure. */
class PluginPathRegistry
{
public:
    /** Reads the registry file at once. */
    PluginPathRegistry();

    static juce::File registryFile();

    /** Fills the map from the file; a missing file or a wrong shape leaves it empty or partly filled. */
    void load();
    /** Rewrites the whole file from the map, with CR LF line ends. */
    void save();
    /** Stores the file's full path under the key (existing or not) and saves. */
    void remember (const std::string& key, const juce::File& plugin);
    /** The stored file when it still exists (a ".vst3" bundle is a folder); a stale entry stays. */
    std::optional<juce::File> lookup (const std::string& key) const;

    /** The key of a file chosen by hand with no card behind it (the ".vst3" file action): "file:"
        and its full path. An asset key never holds a ':', so no card's entry is replaced, and each
        chosen file keeps an entry of its own. */
    static std::string chosenFileKey (const juce::File& plugin);

    juce::File file;
    std::map<std::string, std::string> paths;

private:
    /** The text save writes, before its line feeds become CR LF. */
    static std::string fileText (const std::map<std::string, std::string>& entries);
    /** A JSON string: only quote, backslash and control characters escaped, UTF-8 kept as it is. */
    static std::string jsonString (const std::string& text);
};
