#pragma once

// An audio device whose own thread runs the callback back to back, as fast as it returns. Against a
// paced device it makes any overlap of the message thread's work with the callback show up in every
// run rather than now and then.
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace vesk::rtsan
{
class FreeRunningDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    FreeRunningDevice (const juce::String& deviceName, double rate, int block)
        : juce::AudioIODevice (deviceName, "Free running"), juce::Thread ("free-running device"), sampleRate (rate), blockSize (block)
    {
    }

    ~FreeRunningDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        output.setSize (2, blockSize);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread();
    }
    void stop() override
    {
        stopThread (5000);
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const double sampleRate;
    const int blockSize;

private:
    void run() override
    {
        while (! threadShouldExit())
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), 2, blockSize, {});
    }

    // Set by start before the thread starts and cleared by stop after it ended: the thread sees it fixed.
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> output;
    bool opened = false;
};

/** Two output devices: "Rt Out A" at 48000 Hz and "Rt Out B" at 44100 Hz, both at 512 samples. */
class FreeRunningDeviceType : public juce::AudioIODeviceType
{
public:
    FreeRunningDeviceType() : juce::AudioIODeviceType ("Free running") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray {} : juce::StringArray { "Rt Out A", "Rt Out B" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : juce::String ("Rt Out A");
        return new FreeRunningDevice (name, name == "Rt Out B" ? 44100.0 : 48000.0, 512);
    }
};
} // namespace vesk::rtsan
