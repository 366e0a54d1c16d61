#pragma once

#include <string>
#include <vector>

namespace vesk::library
{
/** One performance macro of a preset card, in page order. */
struct CardMacro
{
    int paramIndex = 0; ///< the plug-in parameter the macro drives
    std::string label;
};

/** One preset of "index/browser-index.json". */
struct BrowserCard
{
    std::string presetId;
    std::string title;
    std::string subtitle;
    std::string imageRef; ///< relative to the library root ("assets/plugins/…"), or ""
    std::string category;
    std::string character;
    std::string vendor;
    std::string product;
    bool favorite = false;
    std::string kind; ///< "instrument" or "fx"
    std::string bank;
    std::string pack;
    std::string author;
    std::string loadMechanism;
    std::string loadRef;
    bool sourceDependent = false;
    std::string pluginPath;
    std::string pluginFormat;
    std::string pluginUniqueId;
    std::vector<CardMacro> macros;
};

/** One plug-in of "index/plugin-index.json". A default card has an empty `type` and `source`;
    the reader fills missing ones with "instrument" and "nks". */
struct PluginCard
{
    std::string pluginId; ///< the plug-in's asset key
    std::string vendor;
    std::string product;
    std::string type; ///< "instrument", "fx" or the registry's kind text
    std::string imageRef;
    int presetCount = 0;
    std::vector<std::string> categories; ///< distinct, first-seen order
    std::string source; ///< "nks", "vst3_scan" or "both"
    std::string path;
    std::string format;
    std::string uniqueId;
};
} // namespace vesk::library
