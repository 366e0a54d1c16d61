#pragma once

// Fixtures shared by the master processor and engine tests: in-process probe processors whose
// process calls record what reached them without allocating, and helpers for the VST3 test plug-ins.

#include "tests/host/HostTestSupport.h"
#include "tests/host/StubProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk::test
{
/** A plug-in instance living in the test process. Each block it multiplies its buffer by `gain` and adds
    `level * (channel + 1)` to every channel, so a summed output tells which tracks were heard. */
class ProbeProcessor : public hosttest::StubProcessor
{
public:
    explicit ProbeProcessor (float levelToAdd = 0.0f, float gainToApply = 1.0f, int outputChannels = 2)
        : hosttest::StubProcessor ("Probe",
                                   Buses().withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (outputChannels), true)),
          level (levelToAdd),
          gain (gainToApply)
    {
    }

    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepareCalls;
    }
    void releaseResources() override { ++releaseCalls; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        samplesSeen = buffer.getNumSamples();
        channelsSeen = buffer.getNumChannels();
        midiEvents = midi.getNumEvents();
        noteOns = noteOffs = cc120 = cc123 = 0;
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            noteOns += m.isNoteOn() ? 1 : 0;
            noteOffs += m.isNoteOff() ? 1 : 0;
            cc120 += m.isControllerOfType (120) ? 1 : 0;
            cc123 += m.isControllerOfType (123) ? 1 : 0;
        }
        firstIn[0] = buffer.getNumChannels() > 0 ? buffer.getSample (0, 0) : 0.0f;
        firstIn[1] = buffer.getNumChannels() > 1 ? buffer.getSample (1, 0) : 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = samples[i] * gain + level * (float) (ch + 1);
        }
    }
    using hosttest::StubProcessor::processBlock;

    bool acceptsMidi() const override { return true; }

    const float level, gain;
    int blocks = 0, samplesSeen = 0, channelsSeen = 0, midiEvents = 0, noteOns = 0, noteOffs = 0, cc120 = 0, cc123 = 0;
    int prepareCalls = 0, releaseCalls = 0, preparedBlock = 0;
    double preparedRate = 0.0;
    float firstIn[2] {};
};

/** A probe that notes any prepare or release made while one of its blocks runs on another thread, and
    whose next block can be held inside the processor until the test lets it go. */
class OverlapProbe : public ProbeProcessor
{
public:
    using ProbeProcessor::ProbeProcessor;

    void prepareToPlay (double rate, int block) override
    {
        noteOverlap();
        ProbeProcessor::prepareToPlay (rate, block);
    }
    void releaseResources() override
    {
        noteOverlap();
        ProbeProcessor::releaseResources();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        inside = true;
        if (holdNext.exchange (false))
        {
            held.signal();
            release.wait (5000);
        }
        else if (slow)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ProbeProcessor::processBlock (buffer, midi);
        inside = false;
    }
    using ProbeProcessor::processBlock;

    std::atomic<bool> holdNext { false };
    std::atomic<bool> slow { false }; // each block takes a millisecond: a callback is nearly always inside
    juce::WaitableEvent held, release;
    std::atomic<int> overlaps { 0 };

private:
    void noteOverlap()
    {
        if (inside)
            ++overlaps;
    }

    std::atomic<bool> inside { false };
};

/** One of the VST3 test plug-ins, created and prepared the way the host creates them. */
inline std::shared_ptr<juce::AudioPluginInstance> loadTestPlugin (const char* bundle, double rate = 44100.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, hosttest::testPlugin (bundle).getFullPathName());
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    std::shared_ptr<juce::AudioPluginInstance> instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance != nullptr)
        instance->prepareToPlay (rate, block);
    return instance;
}

/** An attribute of Test Synth's own state ("noteOns", "cc120", "sampleRate", ...), read through its
    host like a set save would; -1 when the state cannot be read. */
inline double synthState (juce::AudioPluginInstance& synth, const char* attribute)
{
    const auto xml = hosttest::pluginStateXml (synth);
    return xml != nullptr ? xml->getDoubleAttribute (attribute, -1.0) : -1.0;
}

/** An overlap probe that adds a constant to the mix and keeps the time of its latest block: after a pause,
    its first block is the first one heard. */
class SoundingProbe : public OverlapProbe
{
public:
    using Clock = std::chrono::steady_clock;

    SoundingProbe() : OverlapProbe (0.25f) {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        OverlapProbe::processBlock (buffer, midi);
        latestBlock.store (Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    using OverlapProbe::processBlock;

    /** Milliseconds from the time point to the latest block. */
    double millisecondsToLatestBlockFrom (Clock::time_point start) const
    {
        const auto latest = Clock::time_point (Clock::duration (latestBlock.load (std::memory_order_acquire)));
        return std::chrono::duration<double, std::milli> (latest - start).count();
    }

    std::atomic<Clock::rep> latestBlock { 0 };
};

class FakeAudioDevice;

/** The fake device that is playing now. A test thread standing in for the audio thread runs its blocks
    through this, and a device's stop waits for a block under way, as a real device's does. */
struct LiveFakeDevice
{
    std::mutex lock;
    FakeAudioDevice* device = nullptr;
};

/** An audio device whose callbacks the test drives itself, one block per runBlock call, at the rate and
    block size its type hands out. Input device "Fake In N" has N input channels. Like a real device it
    can restart by itself and change its block size without telling anyone. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& outputName, const juce::String& inputName, double rate, int block, bool failOpen,
                     LiveFakeDevice* liveDevice = nullptr)
        : juce::AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "Fake"),
          inputs (inputName.isEmpty() ? 0 : inputName.getTrailingIntValue()),
          sampleRate (rate),
          blockSize (block),
          failsToOpen (failOpen),
          live (liveDevice != nullptr ? *liveDevice : ownLive)
    {
    }
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < inputs; ++i)
            names.add ("Input " + juce::String (i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize.load() }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        if (failsToOpen)
            return "the fake device is unplugged";
        activeIns = ins.getBitRange (0, inputs);
        activeOuts = outs.getBitRange (0, 2);
        opened = true;
        return {};
    }
    void close() override { stop(); opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        const std::lock_guard<std::mutex> guard (live.lock);
        callback = newCallback;
        live.device = this;
    }
    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const std::lock_guard<std::mutex> guard (live.lock);
            old = callback.exchange (nullptr);
            if (live.device == this)
                live.device = nullptr;
        }
        if (old != nullptr)
        {
            lastCallback = old;
            old->audioDeviceStopped();
        }
    }
    /** Starts again with the callback it had before stop, as a device that restarts by itself does. */
    void resume() { start (lastCallback); }
    /** Stop and resume at once, as a device that recovers by itself does. */
    void restart()
    {
        stop();
        resume();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One device callback; returns the output it produced. With samples given, the callback carries
        that many instead of the block size the device reports, as JACK's does after a buffer-size change
        JUCE 7 is not told of. */
    juce::AudioBuffer<float> runBlock (int samples = 0)
    {
        const auto n = samples > 0 ? samples : blockSize.load();
        juce::AudioBuffer<float> in (juce::jmax (1, activeIns.countNumberOfSetBits()), n);
        juce::AudioBuffer<float> out (juce::jmax (1, activeOuts.countNumberOfSetBits()), n);
        in.clear();
        out.clear();
        if (auto* current = callback.load())
            current->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), activeIns.countNumberOfSetBits(),
                                                       out.getArrayOfWritePointers(), activeOuts.countNumberOfSetBits(),
                                                       n, {});
        return out;
    }

    const int inputs;
    const double sampleRate;
    std::atomic<int> blockSize; // the size it reports and runs; changing it tells nobody
    const bool failsToOpen;

private:
    LiveFakeDevice ownLive; // for a device made outside a FakeAudioDeviceType
    LiveFakeDevice& live;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::AudioIODeviceCallback* lastCallback = nullptr;
    juce::BigInteger activeIns, activeOuts;
    bool opened = false;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType() : juce::AudioIODeviceType ("Fake") {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray { "Fake In 1", "Fake In 3", "Fake In 4", "Fake In 5" }
                              : juce::StringArray { "Fake Out", "Fake Out B" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return getDeviceNames (asInput).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        lastCreated = new FakeAudioDevice (outputName, inputName, sampleRate, blockSize, failOpen, &live);
        return lastCreated;
    }

    /** One block of the device playing now, from any thread; false when none plays. */
    bool runLiveBlock()
    {
        const std::lock_guard<std::mutex> guard (live.lock);
        if (live.device == nullptr)
            return false;
        live.device->runBlock (callbackSamples.load());
        return true;
    }

    /** Figures the next device opens with. */
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool failOpen = false;
    /** When above 0, the playing device's callbacks through runLiveBlock carry this many samples. */
    std::atomic<int> callbackSamples { 0 };
    int scans = 0;
    FakeAudioDevice* lastCreated = nullptr; // owned by the device manager
    LiveFakeDevice live;
};

/** Stands in for the audio thread: runs the playing fake device's blocks back to back until destroyed. */
class FakeCallbackThread
{
public:
    explicit FakeCallbackThread (FakeAudioDeviceType& type)
        : thread ([this, &type] {
              while (! stopping)
                  if (! type.runLiveBlock())
                      std::this_thread::yield();
          })
    {
    }
    ~FakeCallbackThread()
    {
        stopping = true;
        thread.join();
    }

private:
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace vesk::test
