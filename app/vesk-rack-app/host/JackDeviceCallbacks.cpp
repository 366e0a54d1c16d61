/*
 * Connects a device's client to libjack and serves its callbacks. The process callback fills the
 * buffer lists that sizeBuffersToPorts sized beforehand, then runs the current
 * AudioIODeviceCallback while holding the spin lock. When the lock is busy or no callback is set,
 * it writes silence instead. swapCallback and currentCallback take the same lock, and the other
 * two callbacks only store atomics.
 */
#include "app/vesk-rack-app/host/JackDeviceCallbacks.h"

#include <algorithm>
#include <utility>

namespace vesk::host
{
void JackDeviceCallbacks::listenTo (jack_client_t* client)
{
    jack.set_process_callback (client, process, this);
    jack.set_buffer_size_callback (client, bufferSizeChanged, this);
    jack.set_port_connect_callback (client, portsConnected, this);
}

juce::AudioIODeviceCallback* JackDeviceCallbacks::swapCallback (juce::AudioIODeviceCallback* newCallback)
{
    const juce::SpinLock::ScopedLockType lock (callbackLock);
    return std::exchange (callback, newCallback);
}

juce::AudioIODeviceCallback* JackDeviceCallbacks::currentCallback() const
{
    const juce::SpinLock::ScopedLockType lock (callbackLock);
    return callback;
}

void JackDeviceCallbacks::sizeBuffersToPorts()
{
    // The process callback indexes these lists by port without checking their size, so they must
    // be resized after every change to the port lists.
    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);
}

//==============================================================================
// JACK's process thread: no lock it waits for, no allocation, no libjack call but the port buffers.
int JackDeviceCallbacks::process (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<JackDeviceCallbacks*> (arg);
    for (size_t i = 0; i < self.inputPorts.size(); ++i)
        self.inputBuffers[i] = static_cast<const float*> (self.jack.port_get_buffer (self.inputPorts[i], frames));
    for (size_t i = 0; i < self.outputPorts.size(); ++i)
        self.outputBuffers[i] = static_cast<float*> (self.jack.port_get_buffer (self.outputPorts[i], frames));

    // Only tries for the lock: while the message thread swaps the callback, this cycle outputs
    // silence instead of waiting.
    const juce::SpinLock::ScopedTryLockType lock (self.callbackLock);
    if (lock.isLocked() && self.callback != nullptr)
    {
        self.callback->audioDeviceIOCallbackWithContext (self.inputBuffers.data(), (int) self.inputBuffers.size(),
                                                         self.outputBuffers.data(), (int) self.outputBuffers.size(),
                                                         (int) frames, {});
        return 0;
    }

    // With 256 frames, each output port's buffer gets 256 zeros.
    for (auto* buffer : self.outputBuffers)
        std::fill (buffer, buffer + frames, 0.0f);
    return 0;
}

int JackDeviceCallbacks::bufferSizeChanged (jack_nframes_t frames, void* arg)
{
    static_cast<JackDeviceCallbacks*> (arg)->serverBufferSize.store (frames, std::memory_order_relaxed);
    return 0;
}

void JackDeviceCallbacks::portsConnected (jack_port_id_t, jack_port_id_t, int, void* arg)
{
    static_cast<JackDeviceCallbacks*> (arg)->connectionsChanged.store (true, std::memory_order_release);
}
} // namespace vesk::host
