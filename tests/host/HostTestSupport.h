#pragma once

// Fixtures shared by the plug-in host tests: the test bundles, a logger that keeps every line,
// and a reader for the state Test Synth reports through its host.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hosttest
{
inline juce::File testPlugin (const char* bundle)
{
    return juce::File (VESK_TEST_PLUGIN_DIR).getChildFile (bundle);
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
