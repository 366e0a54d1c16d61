#pragma once

#include "app/vesk-rack-app/host/JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace vesk::host
{
/** What libjack's callbacks of a device's client reach: the process callback, a buffer-size change and a
    connection change. libjack may call them on its own threads until the client's close has returned, and
    the device may be gone by then, so they live with the client (JackClient), never in the device: a call
    after the device has gone finds no callback to run and stores into memory that is still there.

    Threads: the process callback runs on JACK's process thread and only hands the port buffers to the
    callback it was started with; the other two only store an atomic. The message thread writes the port
    lists while the client is inactive or the callback lock is held. */
class JackDeviceCallbacks
{
public:
    explicit JackDeviceCallbacks (const JackLibrary& library) : jack (library) {}

    /** Sets them as the client's callbacks. JACK takes callbacks only while the client is inactive. */
    void listenTo (jack_client_t* client);

    /** The callback the process callback runs from now on; the one it replaces, which is called no more
        once this returns: taking the lock waits for a callback under way. */
    juce::AudioIODeviceCallback* swapCallback (juce::AudioIODeviceCallback* newCallback);
    juce::AudioIODeviceCallback* currentCallback() const;

    /** Sizes the buffer lists to the ports, so the process callback only fills them in. */
    void sizeBuffersToPorts();

    // Written on the message thread while the client is inactive or the callback lock is held; read in
    // the process callback.
    std::vector<jack_port_t*> inputPorts, outputPorts;

    // JACK's threads write these; the message thread reads them.
    std::atomic<jack_nframes_t> serverBufferSize { 0 };
    std::atomic<bool> connectionsChanged { false };

private:
    static int process (jack_nframes_t frames, void* callbacks);
    static int bufferSizeChanged (jack_nframes_t frames, void* callbacks);
    static void portsConnected (jack_port_id_t, jack_port_id_t, int, void* callbacks);

    const JackLibrary& jack;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    // The process callback holds it while it runs the callback and only tries for it, so it never waits;
    // the message thread holds it to swap the callback, and so waits for a callback under way.
    mutable juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    JUCE_DECLARE_NON_COPYABLE (JackDeviceCallbacks)
};
} // namespace vesk::host
