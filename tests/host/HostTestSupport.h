#pragma once

// Fixtures shared by the plug-in host tests: the test bundles and slots, a logger that keeps every
// line, and a reader for the state Test Synth reports through its host.
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "app/vesk-rack-app/host/PluginPathRegistry.h"
#include "app/vesk-rack-app/host/PluginTrust.h"
#include "core/SlotRef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace hosttest
{
inline juce::File testPlugin (const char* bundle)
{
    return juce::File (VESK_TEST_PLUGIN_DIR).getChildFile (bundle);
}

/** Where the program loads plug-ins named by a set from, as the tests run: CTest names the test
    plug-ins' folders in VESK_REFRESH_VST3_PATH (tests/CMakeLists.txt), as a user names extra VST3
    folders. Run a test binary by hand with that variable set likewise. */
inline PluginTrust trustAsConfigured()
{
    if (std::getenv ("VESK_REFRESH_VST3_PATH") == nullptr)
        throw std::runtime_error ("VESK_REFRESH_VST3_PATH is not set: run the test through CTest, or set it to the test plug-ins' folders");
    return PluginTrust::gather ("/nonexistent/VeskLibrary", PluginPathRegistry {});
}

const vesk::core::SlotRef kVoice { vesk::core::SlotKind::Voice, 0 };
inline vesk::core::SlotRef fx (int index) { return { vesk::core::SlotKind::Fx, index }; }

/** Whether any file below the folder is mapped into this process: a plug-in whose module was
    loaded shows here, even after its instance is gone. */
inline bool isMappedFrom (const std::filesystem::path& folder)
{
    std::ifstream maps ("/proc/self/maps");
    const auto prefix = folder.string() + "/";
    for (std::string line; std::getline (maps, line);)
        if (line.find (prefix) != std::string::npos)
            return true;
    return false;
}

/** Loads a bundle into a slot for a test that has no use for the name and parameter page it reports. */
inline bool loadInto (JucePluginHost& host, int track, const vesk::core::SlotRef& slot, const juce::File& bundle)
{
    std::string name;
    JucePluginHost::Descriptors descriptors;
    return host.loadVst3 (track, slot, bundle, name, descriptors);
}

/** Installed for its own lifetime; keeps every line the code under test logs. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;
};

/** Reaches AudioProcessor's reader of copyXmlToBinary data, which is protected. */
struct BinaryXml : juce::AudioProcessor
{
    using juce::AudioProcessor::getXmlFromBinary;
};

/** The plug-in's own state XML. JUCE's VST3 host wraps the plug-in's bytes, base64-encoded, in
    an "IComponent" element of its own state. */
inline std::unique_ptr<juce::XmlElement> pluginStateXml (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted;
    instance.getStateInformation (hosted);
    const auto outer = BinaryXml::getXmlFromBinary (hosted.getData(), static_cast<int> (hosted.getSize()));
    if (outer == nullptr)
        return nullptr;
    const auto* component = outer->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock inner;
    if (! inner.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return BinaryXml::getXmlFromBinary (inner.getData(), static_cast<int> (inner.getSize()));
}
} // namespace hosttest
