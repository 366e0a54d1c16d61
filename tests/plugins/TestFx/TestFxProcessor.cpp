/*
 * A mono or stereo gain effect whose three parameters multiply into one gain factor per block.
 * processBlock copies each parameter into processedValues before using it, and getStateInformation
 * saves those copies rather than the live parameters, so a value set but not yet processed is not
 * saved. setStateInformation writes restored values into both. Index i in allParameters and in
 * processedValues names the same parameter, so the two orders must stay together.
 */
#include "TestFxProcessor.h"

TestFxProcessor::TestFxProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // addParameter's order fixes the host-side indices: gain 0, mix 1, trim 2.
    addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f));
    addParameter (mix = new juce::AudioParameterFloat (juce::ParameterID { "mix", 1 }, "Mix", 0.0f, 1.0f, 1.0f));
    addParameter (trim = new juce::AudioParameterFloat (juce::ParameterID { "trim", 1 }, "Trim", 0.0f, 1.0f, 1.0f));
}

bool TestFxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input must match output, so mono in with stereo out is refused.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void TestFxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto parameters = allParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        processedValues[i].store (parameters[i]->get(), std::memory_order_relaxed);

    // Gain applied fully wet, so mix blends between the dry and gained signal.
    const float wet = gain->get() * trim->get();
    // Mix fades linearly from no change to the full wet gain: gain 0.5, trim 1 and mix 0.5 give
    // wet 0.5 and factor 1 + 0.5 × (0.5 − 1) = 0.75.
    const float factor = 1.0f + mix->get() * (wet - 1.0f);
    buffer.applyGain (factor);
}

void TestFxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("TestFxState");
    const auto parameters = allParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        xml.setAttribute (parameters[i]->getParameterID(), (double) processedValues[i].load (std::memory_order_relaxed));
    copyXmlToBinary (xml, destData);
}

void TestFxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // Data that is not XML, or not this plug-in's, leaves every parameter unchanged.
    if (xml == nullptr || ! xml->hasTagName ("TestFxState"))
        return;
    // A restored state is the processor's own from then on, as a separate processor's would be.
    const auto parameters = allParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto& p = *parameters[i];
        // A missing attribute falls back to the last processed value, so that parameter stays as
        // it was.
        p = (float) xml->getDoubleAttribute (p.getParameterID(), processedValues[i].load (std::memory_order_relaxed));
        processedValues[i].store (p.get(), std::memory_order_relaxed);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestFxProcessor();
}
