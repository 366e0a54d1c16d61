#include "TestFxProcessor.h"

TestFxProcessor::TestFxProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f));
    addParameter (mix = new juce::AudioParameterFloat (juce::ParameterID { "mix", 1 }, "Mix", 0.0f, 1.0f, 1.0f));
    addParameter (trim = new juce::AudioParameterFloat (juce::ParameterID { "trim", 1 }, "Trim", 0.0f, 1.0f, 1.0f));
}

bool TestFxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void TestFxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Gain applied fully wet, so mix blends between the dry and gained signal.
    const float wet = gain->get() * trim->get();
    const float factor = 1.0f + mix->get() * (wet - 1.0f);
    buffer.applyGain (factor);
}

void TestFxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("TestFxState");
    for (auto* p : { gain, mix, trim })
        xml.setAttribute (p->getParameterID(), (double) p->get());
    copyXmlToBinary (xml, destData);
}

void TestFxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("TestFxState"))
        return;
    for (auto* p : { gain, mix, trim })
        *p = (float) xml->getDoubleAttribute (p->getParameterID(), p->get());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestFxProcessor();
}
