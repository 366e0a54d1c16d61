/*
 * A polyphonic sine instrument that also records what reached it. processBlock first tallies
 * note-ons, note-offs and the controllers 120 and 123, then renders through a Synthesiser of eight
 * SineVoices that play the single AnySound. prepareToPlay passes the rate to the synthesiser and
 * records the prepared figures. The state carries the ten parameters, the counters and those
 * figures as XML attributes.
 */
#include "TestSynthProcessor.h"
#include "TestSynthEditor.h"

namespace
{
// Display names, indexed like the parameters p0 to p9 the constructor registers.
const char* const kParameterNames[TestSynthProcessor::kParameterCount] = {
    "Cutoff", "Resonance", "Attack", "Decay", "Sustain",
    "Release", "Drive", "Detune", "Volume", "Pan"
};

struct AnySound : juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

struct SineVoice : juce::SynthesiserVoice
{
    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<AnySound*> (s) != nullptr; }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int) override
    {
        // Velocity arrives as 0 to 1: velocity 100 of 127 gives a peak of about 0.2.
        level = 0.25 * velocity;
        angle = 0.0;
        // Radians per sample: note 69 is 440 Hz, so at 48000 Hz the step is 2π × 440 / 48000 ≈
        // 0.0576.
        delta = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (note) / getSampleRate();
    }

    // The note ends at once, with or without tail-off, and a zero delta makes renderNextBlock add
    // nothing.
    void stopNote (float, bool) override
    {
        clearCurrentNote();
        delta = 0.0;
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& out, int start, int count) override
    {
        if (delta == 0.0)
            return;
        // Samples are added, not written, so voices sum; every channel gets the same sample.
        for (int i = start; i < start + count; ++i)
        {
            const auto sample = (float) (std::sin (angle) * level);
            angle += delta;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.addSample (ch, i, sample);
        }
    }

    double level = 0.0, angle = 0.0, delta = 0.0;
};
} // namespace

TestSynthProcessor::TestSynthProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < kParameterCount; ++i)
    {
        // IDs run "p0" to "p9" with default 0.1 × i, so p3 starts at 0.3.
        auto* p = new juce::AudioParameterFloat (juce::ParameterID { "p" + juce::String (i), 1 },
                                                 kParameterNames[i],
                                                 juce::NormalisableRange<float> (0.0f, 1.0f),
                                                 0.1f * (float) i);
        params.add (p);
        addParameter (p);
    }
    for (int v = 0; v < 8; ++v)
        synth.addVoice (new SineVoice());
    synth.addSound (new AnySound());
}

void TestSynthProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The rate must be set before notes start, because startNote derives delta from it.
    synth.setCurrentPlaybackSampleRate (sampleRate);
    preparedRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
}

bool TestSynthProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet().isDisabled()
        && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void TestSynthProcessor::countMidi (const juce::MidiBuffer& midi)
{
    // Counting happens before rendering. CC 120 is All Sound Off and CC 123 All Notes Off; other
    // controllers are not counted.
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        if (m.isNoteOn())
            ++noteOns;
        else if (m.isNoteOff())
            ++noteOffs;
        else if (m.isController() && m.getControllerNumber() == 120)
            ++allSoundOff;
        else if (m.isController() && m.getControllerNumber() == 123)
            ++allNotesOff;
    }
}

void TestSynthProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    countMidi (midi);
    // The buffer is cleared because voices add into it.
    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* TestSynthProcessor::createEditor()
{
    return new TestSynthEditor (*this);
}

void TestSynthProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Holds the parameter IDs, then the counters, then the prepared rate and block size.
    juce::XmlElement xml ("TestSynthState");
    for (auto* p : params)
        xml.setAttribute (p->getParameterID(), (double) p->get());
    xml.setAttribute ("noteOns", noteOns.load());
    xml.setAttribute ("noteOffs", noteOffs.load());
    xml.setAttribute ("cc120", allSoundOff.load());
    xml.setAttribute ("cc123", allNotesOff.load());
    xml.setAttribute ("sampleRate", preparedRate.load());
    xml.setAttribute ("blockSize", preparedBlockSize.load());
    copyXmlToBinary (xml, destData);
}

void TestSynthProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("TestSynthState"))
        return;
    // A parameter missing from the state keeps its current value.
    for (auto* p : params)
        if (xml->hasAttribute (p->getParameterID()))
            *p = (float) xml->getDoubleAttribute (p->getParameterID());
    // Absent counters read as 0. The prepared rate and block size are not restored; they keep this
    // instance's own preparation.
    noteOns = xml->getIntAttribute ("noteOns");
    noteOffs = xml->getIntAttribute ("noteOffs");
    allSoundOff = xml->getIntAttribute ("cc120");
    allNotesOff = xml->getIntAttribute ("cc123");
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestSynthProcessor();
}
