#pragma once

// The engine on a real sound server that the test runs (a private jackd, a private PipeWire daemon), the
// way it opens one by itself, and the rounds in which the test stops that server and starts it again.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace hosttest
{
/** What the engine on a server is held to. Under ThreadSanitizer, which checks every memory access, the
    message thread's share of the way back to sound (every instance prepared again) and that way itself
    take several times as long, so that build allows more. */
struct TimingLimits
{
#if defined(__SANITIZE_THREAD__)
    static constexpr double messageThreadGapMs = 2000.0;
    static constexpr int returnToSoundMs = 10000; // from the server's start to the first block heard
    static constexpr double deviceChoiceMs = 6000.0; // the message thread held by one device choice
#else
    static constexpr double messageThreadGapMs = 100.0;
    static constexpr int returnToSoundMs = 5000;
    static constexpr double deviceChoiceMs = 3000.0;
#endif

    /** For the test's output, so a figure read there is read against the limit it met. */
    static void print()
    {
        std::cout << "timing limits: message-thread gap " << messageThreadGapMs << " ms, return to sound " << returnToSoundMs
                  << " ms, device choice " << deviceChoiceMs << " ms" << std::endl;
    }
};

/** Test Synth and Test Fx on track 1, an in-process probe on track 2 and a sounding one on track 3, played
    on the device the engine opens by itself. The fixture that derives runs the server. */
class EngineOnServer : public ::testing::Test
{
protected:
    /** Once the server answers: opens the engine's default devices, beside an ALSA that has a device. */
    void startEngine()
    {
        engine->initialise();

        ASSERT_TRUE (loadInto (host, 0, kVoice, testPlugin ("Test Synth.vst3")));
        ASSERT_TRUE (loadInto (host, 0, fx (0), testPlugin ("Test Fx.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        rack.track (0).fx.emplace_back().target_type = vesk::core::TargetType::VstFx;
        host.plugins[{ 1, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = probe;
        rack.track (1).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        host.plugins[{ 2, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = sounding;
        rack.track (2).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        synth = host.instanceFor (0, kVoice);
        effect = host.instanceFor (0, fx (0));

        engine->rebuildGraph (host, rack);
        engine->setMidiTargetTrack (0);
        ASSERT_EQ (engine->current->routes[0].chain.front(), synth);
    }

    void TearDown() override
    {
        EXPECT_EQ (probe->overlaps.load(), 0) << "prepared or released during a block";
        EXPECT_EQ (sounding->overlaps.load(), 0) << "prepared or released during a block";
        engine.reset(); // its client goes before the server does
    }

    juce::AudioIODevice* device() { return engine->deviceManager.getCurrentAudioDevice(); }

    bool callbacksRun()
    {
        const auto start = engine->master->callbackCount.load();
        return eventually ([&] { return engine->master->callbackCount.load() > start + 4; });
    }

    /** Plays the test note and waits until Test Synth has counted it. */
    bool testNoteIsHeard()
    {
        const auto before = vesk::test::synthState (*synth, "noteOns");
        engine->playTestNote();
        return eventually ([&] { return vesk::test::synthState (*synth, "noteOns") == before + 1.0; });
    }

    struct ServerStop
    {
        int signal;
        const char* name;
    };

    /** What the test does to the server, and what the rack must find when it is back. */
    struct Server
    {
        std::function<void (int signal)> stop;
        std::function<void()> start;
        std::function<std::string()> log;
        juce::StringArray out1Peers, out2Peers; // out_1's with the patchbay's connection
        double sampleRate = 0.0;
    };

    /** Stops the server each way while the engine plays and the message loop delivers every posted
        message, then starts it again. Each time the rack says it stopped, then, with no call from the test,
        plays again on the same device with the connections it had, the message thread answering within
        the limit's gap throughout. Prints the time from each start to the first block heard. */
    void expectToOutliveEachStop (const std::vector<ServerStop>& stops, const Server& server)
    {
        TimingLimits::print();
        MessageThreadWatch watch;
        std::vector<double> returnToSoundMs;
        for (const auto& stop : stops)
        {
            SCOPED_TRACE (stop.name);
            // The patchbay's connection must be known before the server goes: nothing is asked of a gone one.
            ASSERT_TRUE (eventuallyWithMessages ([&] {
                auto* jack = dynamic_cast<vesk::host::JackAudioDevice*> (device());
                return jack != nullptr
                    && jack->connections().size() == (size_t) (server.out1Peers.size() + server.out2Peers.size());
            }));

            server.stop (stop.signal);
            watch.reset();
            EXPECT_TRUE (eventuallyWithMessages ([&] { return engine->outputProblem().rfind ("Audio device stopped: ", 0) == 0; }))
                << engine->outputProblem();
            EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; })) << "the gone server's client is closed";

            const auto started = vesk::test::SoundingProbe::Clock::now();
            server.start();
            EXPECT_TRUE (dispatchUntil ([&] { return engine->outputProblem().empty(); }, 15000))
                << engine->outputProblem() << "\n" << log.lines.joinIntoString ("\n") << "\n" << server.log();
            EXPECT_LT (watch.longestGapMs, TimingLimits::messageThreadGapMs) << "the message thread answered throughout";
            ASSERT_NE (device(), nullptr);

            EXPECT_TRUE (eventually ([&] { return sounding->latestBlock.load() > started.time_since_epoch().count(); }));
            returnToSoundMs.push_back (sounding->millisecondsToLatestBlockFrom (started));

            EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
            EXPECT_EQ (engine->currentOutputDeviceName(), "JACK: system");
            EXPECT_EQ (portsOfClient ("Vesk Rack"), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
            EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), server.out1Peers);
            EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), server.out2Peers);
            EXPECT_EQ (engine->master->sampleRate.load(), server.sampleRate);
            EXPECT_TRUE (testNoteIsHeard());
        }

        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Vesk Rack: the JACK server went away ("));
        for (const auto milliseconds : returnToSoundMs)
            std::cout << "server started to first block heard: " << milliseconds << " ms\n";
    }

    NullAlsaDevice alsa; // ALSA offers a device, as a sound card would: the engine takes JACK all the same
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    std::unique_ptr<JuceAudioEngine> engine = std::make_unique<JuceAudioEngine>();
    std::shared_ptr<vesk::test::OverlapProbe> probe = std::make_shared<vesk::test::OverlapProbe>();
    std::shared_ptr<vesk::test::SoundingProbe> sounding = std::make_shared<vesk::test::SoundingProbe>();
    std::shared_ptr<juce::AudioPluginInstance> synth, effect;
};
} // namespace hosttest
