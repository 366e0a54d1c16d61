// The JACK device over a libjack stand-in: what it registers and connects, what its process callback
// hands over, how it follows a patchbay, what it asks of a server that has gone (nothing but the close),
// and how the type lists a server's clients and opens a device again on the JACK thread, which closes a
// gone server's client only once libjack is done with it, and outlives what libjack throws or never
// returns from.
#include "app/vesk-rack-app/host/JackAudioDevice.h"
#include "tests/host/FakeJack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using hosttest::FakeJack;
using vesk::host::JackAudioDevice;
using vesk::host::JackAudioDeviceType;
using vesk::host::JackClientThread;
using vesk::host::JackConnection;
using vesk::host::JackConnections;

/** Writes 0.5 to every output and keeps what it was handed. */
class RecordingCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        ++blocks;
        samples = numSamples;
        inputCount = numInputs;
        outputCount = numOutputs;
        firstInput = numInputs > 0 ? inputs[0][0] : 0.0f;
        for (int ch = 0; ch < numOutputs; ++ch)
            std::fill (outputs[ch], outputs[ch] + numSamples, 0.5f);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override { ++stops; }

    int blocks = 0, samples = 0, inputCount = 0, outputCount = 0, starts = 0, stops = 0;
    float firstInput = 0.0f;
};

juce::BigInteger channels (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

bool has (const JackConnections& connections, const JackConnection& connection)
{
    return std::find (connections.begin(), connections.end(), connection) != connections.end();
}

/** Runs the work on the JACK thread and waits for it: what was handed to that thread before is done then. */
template <typename Work>
auto onJackThread (JackClientThread& clients, Work work)
{
    std::packaged_task<decltype (work())()> task (std::move (work));
    auto result = task.get_future();
    clients.post ([&task] { task(); });
    EXPECT_EQ (result.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    return result.get();
}

void settle (JackClientThread& clients)
{
    onJackThread (clients, [] { return 0; });
}

template <typename Condition>
bool eventually (Condition condition, int timeLimitMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

class JackDevice : public ::testing::Test
{
protected:
    void SetUp() override { fake.reset(); }
    void TearDown() override { settle (*clients); }

    /** Plays into system's playback ports and records from its capture ports, as Setup's "JACK: system". */
    std::unique_ptr<JackAudioDevice> openDevice (int inputs = 0, int outputs = 2)
    {
        auto device = std::make_unique<JackAudioDevice> (clients, clients->openAndWait (JackAudioDevice::clientName, 5000),
                                                         "system", inputs > 0 ? "system" : "");
        EXPECT_EQ (device->getLastError(), "");
        EXPECT_EQ (device->open (channels (inputs), channels (outputs), 48000.0, 256), "");
        return device;
    }

    const float* bufferOf (const std::string& port) { return fake.findPort (port)->buffer.data(); }

    FakeJack& fake = FakeJack::server();
    const vesk::host::JackLibrary jack = FakeJack::server().library();
    const std::shared_ptr<JackClientThread> clients = JackClientThread::of (jack);
    RecordingCallback callback;
};

TEST_F (JackDevice, OpensAsVeskRackConnectedToTheDeviceClientAndHandsThePortBuffersOver)
{
    auto device = openDevice (32, 2);
    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ({ "playback_1", "playback_2", "playback_3", "playback_4" }));
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ({ "capture_1", "capture_2" }));
    EXPECT_EQ (device->getActiveOutputChannels(), channels (2));
    EXPECT_EQ (device->getActiveInputChannels(), channels (2)) << "as many inputs as the client has";
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0) << "the server's rate, not the one asked for";
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (device->getOutputLatencyInSamples(), 1024);
    EXPECT_EQ (fake.connections, (std::set<std::pair<std::string, std::string>> {
                                     { "Vesk Rack:out_1", "system:playback_1" },
                                     { "Vesk Rack:out_2", "system:playback_2" },
                                     { "system:capture_1", "Vesk Rack:in_1" },
                                     { "system:capture_2", "Vesk Rack:in_2" } }));

    device->start (&callback);
    EXPECT_EQ (callback.starts, 1);
    EXPECT_TRUE (device->isPlaying());
    fake.findPort ("system:capture_1")->buffer[0] = 0.25f;
    fake.findPort ("Vesk Rack:in_1")->buffer[0] = 0.3f; // what the server copied into our input
    fake.runCycle (256);
    EXPECT_EQ (callback.blocks, 1);
    EXPECT_EQ (callback.samples, 256);
    EXPECT_EQ (callback.inputCount, 2);
    EXPECT_EQ (callback.outputCount, 2);
    EXPECT_EQ (callback.firstInput, 0.3f);
    EXPECT_EQ (bufferOf ("Vesk Rack:out_2")[255], 0.5f);

    // Stopped, the device plays silence and calls nobody.
    device->stop();
    EXPECT_EQ (callback.stops, 1);
    fake.findPort ("Vesk Rack:out_1")->buffer[0] = 0.7f;
    fake.runCycle (256);
    EXPECT_EQ (callback.blocks, 1);
    EXPECT_EQ (bufferOf ("Vesk Rack:out_1")[0], 0.0f);

    // Opened again with the same channels it keeps its ports and the connections a patchbay changed.
    fake.patch ("Vesk Rack:out_1", "system:playback_3", true);
    EXPECT_EQ (device->open (channels (32), channels (2), 44100.0, 512), "");
    EXPECT_EQ (fake.peersOf ("Vesk Rack:out_1"), (std::vector<std::string> { "system:playback_1", "system:playback_3" }));
}

TEST_F (JackDevice, AfterItsServerGoesNoCallButTheCloseReachesLibjack)
{
    struct Case
    {
        bool withReason; // jackd gives one, PipeWire's libjack does not
        const char* reason;
    };
    for (const auto& c : { Case { true, "JACK server has been closed" }, Case { false, "the JACK server closed the connection" } })
    {
        SCOPED_TRACE (c.reason);
        fake.reset();
        callback = {};
        auto device = openDevice (2, 2);
        device->start (&callback);
        fake.shutDown (c.withReason);

        EXPECT_TRUE (device->serverWentAway());
        EXPECT_EQ (device->serverGoneReason(), c.reason);
        EXPECT_FALSE (device->isPlaying());

        // Whatever the message thread still asks of the device.
        device->followConnections();
        device->restoreConnections ({ { "out_1", "system:playback_1" } });
        EXPECT_EQ (device->getOutputLatencyInSamples(), 0);
        EXPECT_NE (device->open (channels (2), channels (2), 44100.0, 512), "");
        device->close();
        EXPECT_EQ (callback.stops, 1) << "the player hears of the stop once";
        device.reset();
        settle (*clients);

        EXPECT_EQ (fake.callsAfterShutdown, 0);
        EXPECT_EQ (fake.closes, 1);
    }
}

// jackd's libjack goes on shutting a client down on the thread that told of the shutdown, and breaks a
// client opened beside a gone server's one: the JACK thread closes a gone server's client once that
// thread has ended (or after a while, since PipeWire's libjack keeps it), and opens nothing before.
TEST_F (JackDevice, AGoneServersClientIsClosedOnceLibjacksThreadIsDoneAndNothingOpensBefore)
{
    struct Case
    {
        const char* name;
        bool tellerEnds; // jackd's thread ends; PipeWire's stays until the close
    };
    for (const auto& c : { Case { "the telling thread ends", true }, Case { "the telling thread stays", false } })
    {
        SCOPED_TRACE (c.name);
        fake.reset();
        JackAudioDeviceType type (&jack);
        type.scanForDevices();
        ASSERT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system" }));
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", ""));
        ASSERT_EQ (device->open ({}, channels (2), 44100.0, 512), "");

        const auto closes = fake.closes; // the scan's own client's
        std::promise<void> release;
        std::thread teller ([&] {
            fake.shutDownOnThisThread (true);
            release.get_future().wait();
        });
        ASSERT_TRUE (eventually ([&] { return dynamic_cast<JackAudioDevice&> (*device).serverWentAway(); }));
        EXPECT_TRUE (type.getDeviceNames (false).isEmpty()) << "nothing listed while the gone server's client is open";

        type.letGoOf (dynamic_cast<JackAudioDevice&> (*device));
        EXPECT_NE (device->open ({}, channels (2), 44100.0, 512), "") << "no open is done without a client";
        device.reset();

        // The server is back before the client is closed: nothing opens meanwhile.
        fake.up = true;
        const auto opens = fake.opens;
        type.scanForDevices();
        EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
        std::unique_ptr<juce::AudioIODevice> early (type.createDevice ("system", ""));
        EXPECT_NE (early->getLastError(), "");
        early.reset();
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_EQ (fake.opens, opens);
        EXPECT_EQ (fake.closes, closes) << "libjack's thread is still at work";

        if (c.tellerEnds)
        {
            release.set_value();
            teller.join();
            EXPECT_TRUE (eventually ([&] { return fake.closes > closes; }, 500));
        }
        else
        {
            EXPECT_TRUE (eventually ([&] { return fake.closes > closes; }, JackClientThread::shutdownWorkLimitMs + 1000));
            release.set_value();
            teller.join();
        }
        EXPECT_EQ (fake.callsAfterShutdown, 0);

        type.scanForDevices();
        settle (*clients);
        EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system" }));
        EXPECT_TRUE (type.takeListsChanged());
    }
}

// jackd's libjack throws C++ exceptions out of its calls: the JACK thread reports each one, for the log, and
// goes on trying to reach the server.
TEST_F (JackDevice, TheJackThreadReportsWhatLibjackThrowsAndTriesAgain)
{
    struct Case
    {
        int throwsOnOpen, throwsOnClose;
        const char* report;
    };
    for (const auto& c : { Case { 1, 0, "Vesk Rack: JACK threw while opening a client: the open went wrong; trying again" },
                           Case { 0, 1, "Vesk Rack: JACK threw while closing a client: the close went wrong; trying again" } })
    {
        SCOPED_TRACE (c.report);
        fake.reset();
        JackAudioDeviceType type (&jack);
        type.takeReports();
        fake.throwsOnOpen = c.throwsOnOpen;
        fake.throwsOnClose = c.throwsOnClose;
        // The first reopen finds no sound card yet and closes its client.
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = c.throwsOnClose > 0 ? "Studio 1824" : "system";
        setup.outputChannels = channels (2);
        type.startReopening (setup, {});
        if (c.throwsOnClose > 0)
        {
            ASSERT_TRUE (eventually ([&] { return fake.throwsOnClose == 0; }));
            fake.addPort ("Studio 1824:playback_1", JackPortIsInput | JackPortIsPhysical);
            fake.addPort ("Studio 1824:playback_2", JackPortIsInput | JackPortIsPhysical);
        }

        std::optional<JackAudioDeviceType::Reopened> reopened;
        ASSERT_TRUE (eventually ([&] { return (reopened = type.takeReopened()).has_value(); }));
        EXPECT_TRUE (reopened->device->isOpen());
        EXPECT_TRUE (type.takeReports().contains (c.report));
        EXPECT_FALSE (type.notAnswering());
        reopened.reset();
    }
}

// A call that never returns holds the JACK thread alone: the message thread's calls return at once, the type
// says that JACK is not answering, and all is well again once the call returns.
TEST_F (JackDevice, ACloseThatNeverReturnsHoldsTheJackThreadAloneAndIsSaid)
{
    JackAudioDeviceType type (&jack);
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", ""));
    ASSERT_EQ (device->open ({}, channels (2), 44100.0, 512), "");
    fake.shutDown (true);

    const auto closes = fake.closes;
    FakeJack::closeBlocked = true;
    type.letGoOf (dynamic_cast<JackAudioDevice&> (*device));
    device.reset();
    EXPECT_TRUE (eventually ([&] { return type.notAnswering(); }, JackClientThread::notAnsweringAfterMs + 2000));

    const auto started = std::chrono::steady_clock::now();
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    std::unique_ptr<juce::AudioIODevice> another (type.createDevice ("system", ""));
    EXPECT_EQ (another->getLastError(), JackAudioDeviceType::notAnsweringText);
    type.startReopening ({}, {});
    type.stopReopening();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (100)) << "nothing waited";

    FakeJack::closeBlocked = false;
    EXPECT_TRUE (eventually ([&] { return fake.closes == closes + 1 && ! type.notAnswering(); }));
    fake.up = true;
    another.reset (type.createDevice ("system", ""));
    EXPECT_EQ (another->getLastError(), "");
}

// The device may be freed before the JACK thread has closed its client, and libjack may call the client's
// callbacks until that close: what they reach lives with the client, and runs no callback of the player's.
TEST_F (JackDevice, LibjacksCallsAfterTheDeviceIsFreedReachNothingFreedAndRunNothing)
{
    for (const auto serverGone : { false, true })
    {
        SCOPED_TRACE (serverGone ? "the server has gone" : "the server is there");
        fake.reset();
        callback = {};
        auto device = openDevice (2, 2);
        device->start (&callback);
        fake.runCycle (64);
        ASSERT_EQ (callback.blocks, 1);
        if (serverGone)
            fake.shutDown (true);

        const auto closes = fake.closes.load();
        FakeJack::closeBlocked = true; // libjack's close is under way, and its threads still call
        if (serverGone)
            JackAudioDeviceType (&jack).letGoOf (*device);
        device.reset();
        EXPECT_EQ (callback.stops, 1);

        size_t ours = 0;
        while (ours < fake.clients.size() && fake.clients[ours]->name != JackAudioDevice::clientName)
            ++ours;
        ASSERT_LT (ours, fake.clients.size()) << "the client is still open";
        fake.findPort ("Vesk Rack:out_1")->buffer[0] = 0.7f;
        fake.callEveryCallbackOf (ours);
        EXPECT_EQ (callback.blocks, 1) << "the player is called no more";
        EXPECT_EQ (bufferOf ("Vesk Rack:out_1")[0], 0.0f) << "silence";

        FakeJack::closeBlocked = false;
        EXPECT_TRUE (eventually ([&] { return fake.closes == closes + 1; }));
    }
}

// A device the user chooses opens its client ahead of the listings Setup asked for, and those then list
// through it: a choice opens one client, and waits for it once.
TEST_F (JackDevice, AChoiceOpensItsClientAheadOfTheListingsAskedForWhichListThroughIt)
{
    JackAudioDeviceType type (&jack);
    type.scanForDevices(); // the first scan waits for its listing
    ASSERT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system" }));
    const auto opens = fake.opens.load();

    std::promise<void> release;
    clients->post ([held = release.get_future().share()] { held.wait(); }); // the JACK thread is busy
    type.scanForDevices();
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        release.set_value();
    });
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", ""));
    releaser.join();
    EXPECT_EQ (device->getLastError(), "");
    settle (*clients);

    EXPECT_EQ (fake.opens, opens + 1) << "no client opened for the listing";
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system" }));
}

TEST_F (JackDevice, FollowsThePatchbayAndRemembersAConnectionWhosePeerLeft)
{
    auto device = openDevice();
    EXPECT_EQ (device->connections(), (JackConnections { { "out_1", "system:playback_1" }, { "out_2", "system:playback_2" } }));

    fake.addPort ("Reverb:in_1", JackPortIsInput);
    fake.patch ("Vesk Rack:out_1", "Reverb:in_1", true);
    device->followConnections();
    EXPECT_TRUE (has (device->connections(), { "out_1", "Reverb:in_1" }));

    // The peer's client quits (a server that shuts down drops its clients' ports first): kept, to come back.
    fake.removeClient ("Reverb");
    device->followConnections();
    EXPECT_TRUE (has (device->connections(), { "out_1", "Reverb:in_1" }));

    // A connection the user took away while both ports stay is forgotten.
    fake.patch ("Vesk Rack:out_2", "system:playback_2", false);
    device->followConnections();
    EXPECT_FALSE (has (device->connections(), { "out_2", "system:playback_2" }));
    EXPECT_TRUE (has (device->connections(), { "out_1", "system:playback_1" }));
}

TEST_F (JackDevice, RestoringPutsBackTheRememberedConnectionsWhereTheirPortsExist)
{
    auto device = openDevice();
    device->restoreConnections ({ { "out_1", "system:playback_3" }, { "out_2", "Gone:in_1" }, { "out_9", "system:playback_4" } });

    EXPECT_EQ (fake.peersOf ("Vesk Rack:out_1"), (std::vector<std::string> { "system:playback_3" }))
        << "the connection made on open goes";
    EXPECT_TRUE (fake.peersOf ("Vesk Rack:out_2").empty());
    EXPECT_TRUE (has (device->connections(), { "out_2", "Gone:in_1" })) << "still remembered for when Gone is back";
    EXPECT_FALSE (has (device->connections(), { "out_9", "system:playback_4" })) << "no such port of ours";
}

TEST_F (JackDevice, TheTypeListsPhysicalClientsFirstNeverItselfAndReopensOnTheJackThread)
{
    fake.ports.insert (fake.ports.begin(), std::make_unique<FakeJack::Port> (FakeJack::Port { "Synth:in_l", JackPortIsInput }));
    fake.addPort ("Vesk Rack-01:in_1", JackPortIsInput); // another instance of the program
    JackAudioDeviceType type (&jack);
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system", "Synth" }));
    EXPECT_EQ (type.getDeviceNames (true), juce::StringArray ({ "system" }));
    EXPECT_EQ (type.getDefaultDeviceIndex (false), 0);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "system";
    setup.outputChannels = channels (2);
    const JackConnections remembered { { "out_1", "system:playback_3" }, { "out_2", "system:playback_2" } };

    fake.up = false;
    type.scanForDevices();
    settle (*clients);
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_TRUE (type.takeListsChanged());
    const auto reopen = [&] (const juce::AudioDeviceManager::AudioDeviceSetup& wanted) {
        return onJackThread (*clients, [&] { return JackAudioDeviceType::reopen (clients, wanted, remembered); });
    };
    EXPECT_FALSE (reopen (setup).has_value()) << "no server answers";

    fake.up = true;
    auto elsewhere = setup;
    elsewhere.outputDeviceName = "Studio 1824";
    EXPECT_FALSE (reopen (elsewhere).has_value()) << "the server is up, the device's client not yet";
    settle (*clients);
    EXPECT_EQ (fake.clients.size(), 0u) << "the client it tried with is closed";

    auto reopened = reopen (setup);
    ASSERT_TRUE (reopened.has_value());
    EXPECT_TRUE (reopened->device->isOpen());
    EXPECT_EQ (reopened->outputNames, juce::StringArray ({ "system", "Synth" }));
    EXPECT_EQ (fake.peersOf ("Vesk Rack:out_1"), (std::vector<std::string> { "system:playback_3" }));

    auto* device = reopened->device.get();
    type.adopt (std::move (*reopened));
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "system", "Synth" }));
    std::unique_ptr<juce::AudioIODevice> created (type.createDevice ("system", ""));
    EXPECT_EQ (created.get(), device) << "the device manager takes the device opened off the message thread";
    EXPECT_EQ (created->open ({}, channels (2), 44100.0, 512), "");
    EXPECT_EQ (fake.peersOf ("Vesk Rack:out_1"), (std::vector<std::string> { "system:playback_3" })) << "nothing opened anew";
}
} // namespace
