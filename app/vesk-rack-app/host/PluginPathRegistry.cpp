/*
 * Keeps a map from key to plug-in path in memory and mirrors it in a JSON file. The constructor
 * loads the file, remember changes one entry and rewrites the whole file, and lookup answers from
 * the map alone. The text is built by fileText and jsonString rather than by juce::JSON.
 */
#include "app/vesk-rack-app/host/PluginPathRegistry.h"

#include <cstdio>

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}
} // namespace

PluginPathRegistry::PluginPathRegistry() : file (registryFile())
{
    load();
}

juce::File PluginPathRegistry::registryFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("VeskRack")
        .getChildFile ("plugin-paths.json");
}

void PluginPathRegistry::load()
{
    if (! file.existsAsFile())
        return;

    const auto root = juce::JSON::parse (file.loadFileAsString());
    const auto* entries = root.getProperty ("entries", {}).getArray();
    if (entries == nullptr)
        return;

    // The map is not cleared first, so the file's entries merge over what it already holds. A slug
    // seen twice keeps the path of its last entry.
    for (const auto& entry : *entries)
    {
        const auto key = entry.getProperty ("slug", {}).toString().toStdString();
        if (key.empty())
            continue;
        paths[key] = entry.getProperty ("path", {}).toString().toStdString();
    }
}

void PluginPathRegistry::save()
{
    // The folder is made first so the write has somewhere to go. The two false arguments write
    // UTF-8 text with no byte-order mark.
    file.getParentDirectory().createDirectory();
    // juce::JSON would escape non-ASCII characters as \u sequences and write \a: the file keeps
    // paths in plain UTF-8, so the text is built here.
    file.replaceWithText (fromUtf8 (fileText (paths)), false, false, "\r\n");
}

void PluginPathRegistry::remember (const std::string& key, const juce::File& plugin)
{
    // Any entry already under the key is overwritten.
    paths[key] = plugin.getFullPathName().toStdString();
    save();
}

std::optional<juce::File> PluginPathRegistry::lookup (const std::string& key) const
{
    const auto it = paths.find (key);
    if (it == paths.end() || it->second.empty())
        return std::nullopt;

    const juce::File stored (fromUtf8 (it->second));
    if (! stored.exists())
        return std::nullopt;
    return stored;
}

std::string PluginPathRegistry::chosenFileKey (const juce::File& plugin)
{
    return "file:" + plugin.getFullPathName().toStdString();
}

std::string PluginPathRegistry::fileText (const std::map<std::string, std::string>& entries)
{
    // std::map walks its keys in order, so entries are written sorted by slug. One entry, "a" to
    // "/p", gives { "version": 1, "entries": [ { "slug": "a", "path": "/p" } ] } over six lines.
    // An empty map leaves a blank line inside the brackets.
    std::string text = "{\n  \"version\": 1,\n  \"entries\": [\n";
    bool first = true;
    for (const auto& [key, path] : entries)
    {
        if (! first)
            text += ",\n";
        first = false;
        text += "    { \"slug\": " + jsonString (key) + ", \"path\": " + jsonString (path) + " }";
    }
    text += "\n  ]\n}\n";
    return text;
}

std::string PluginPathRegistry::jsonString (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char> (c) < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (static_cast<unsigned char> (c)));
                    out += escaped;
                }
                else
                {
                    out += c;
                }
        }
    }
    return out + "\"";
}
