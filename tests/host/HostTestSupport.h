#pragma once

// Fixtures shared by the plug-in host tests: the test bundles and slots, a logger that keeps every
// line, and a reader for the state Test Synth reports through its host.
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "core/SlotRef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hosttest
{
inline juce::File testPlugin (const char* bundle)
{
    return juce::File (VESK_TEST_PLUGIN_DIR).getChildFile (bundle);
}

const vesk::core::SlotRef kVoice { vesk::core::SlotKind::Voice, 0 };
inline vesk::core::SlotRef fx (int index) { return { vesk::core::SlotKind::Fx, index }; }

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
