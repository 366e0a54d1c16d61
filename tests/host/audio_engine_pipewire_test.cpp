// The engine on PipeWire's JACK: a private headless PipeWire daemon, started, restarted and killed by the
// test, under the running engine. PipeWire's libjack tells a client of its daemon going away otherwise than
// jackd's does (only through jack_on_shutdown), names its ports after channel positions
// ("system:playback_FL") and takes its connections through PipeWire's links: the rack has to come back on
// it all the same. jackd2's tools, run with PipeWire's libjack, stand in for a patchbay.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/JackServer.h"
#include "tests/host/PipeWireServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>

namespace
{
using hosttest::connectionsOf;
using hosttest::eventually;
using hosttest::eventuallyWithMessages;
using hosttest::MessageThreadWatch;
using hosttest::PipeWireServer;
using hosttest::portsOfClient;
using hosttest::runJackTool;
using vesk::test::SoundingProbe;
using vesk::test::synthState;

/** Test Synth on track 1 and a sounding probe on track 2, played on the device the engine opens by itself
    on the daemon the fixture starts. */
class AudioEngineOnPipeWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! PipeWireServer::isInstalled())
            GTEST_SKIP() << "pipewire is not installed";
        daemon.emplace();
        ASSERT_GT (daemon->pid, 0) << "pipewire did not start";

        // CTest puts PipeWire's libjack first on LD_LIBRARY_PATH; without it this would be jackd2's test.
        const auto libjack = PipeWireServer::loadedLibJack();
        if (libjack.find ("/pipewire-") == std::string::npos)
        {
            if (! std::filesystem::exists (VESK_PIPEWIRE_JACK_DIR))
                GTEST_SKIP() << "PipeWire's libjack (pipewire-jack) is not installed";
            FAIL() << "libjack is loaded from \"" << libjack << "\", not from " << VESK_PIPEWIRE_JACK_DIR
                   << ": run the test through CTest, or with that folder first on LD_LIBRARY_PATH";
        }
        ASSERT_TRUE (daemon->waitUntilReady()) << "pipewire did not come up:\n" << daemon->log();

        engine.initialise();

        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        host.plugins[{ 1, (std::int32_t) vesk::core::SlotKind::Voice, 0 }].instance = sounding;
        rack.track (1).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        synth = host.instanceFor (0, hosttest::kVoice);

        engine.rebuildGraph (host, rack);
        engine.setMidiTargetTrack (0);
        ASSERT_EQ (engine.current->routes[0].chain.front(), synth);
    }

    void TearDown() override { EXPECT_EQ (sounding->overlaps.load(), 0) << "prepared or released during a block"; }

    juce::AudioIODevice* device() { return engine.deviceManager.getCurrentAudioDevice(); }

    bool callbacksRun()
    {
        const auto start = engine.master->callbackCount.load();
        return eventually ([&] { return engine.master->callbackCount.load() > start + 4; });
    }

    /** Plays the test note and waits until Test Synth has counted it. */
    bool testNoteIsHeard()
    {
        const auto before = synthState (*synth, "noteOns");
        engine.playTestNote();
        return eventually ([&] { return synthState (*synth, "noteOns") == before + 1.0; });
    }

    std::string logs() const { return log.lines.joinIntoString ("\n").toStdString() + "\n" + daemon->log(); }

    hosttest::NullAlsaDevice alsa; // ALSA offers a device, as a sound card would: the engine must stay on JACK
    std::optional<PipeWireServer> daemon; // before the engine: the engine's JACK client goes before the daemon does
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
    std::shared_ptr<SoundingProbe> sounding = std::make_shared<SoundingProbe>();
    std::shared_ptr<juce::AudioPluginInstance> synth;
};

// A service stop (SIGTERM) and a crash (SIGKILL), twice each: the program lives on, says so, and plays again
// on the daemon started anew, with the connection a patchbay made, and nothing asked of the user.
TEST_F (AudioEngineOnPipeWire, TheRackOutlivesTheDaemonAndPlaysAgainWhenItComesBack)
{
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    ASSERT_EQ (engine.currentOutputDeviceName(), "JACK: system");
    ASSERT_TRUE (callbacksRun());
    EXPECT_EQ (engine.master->sampleRate.load(), 48000.0) << "the daemon's clock rate";
    ASSERT_TRUE (testNoteIsHeard());
    ASSERT_TRUE (runJackTool ({ "jack_connect", "Vesk Rack:out_1", "system:playback_FR" }).has_value());
    const juce::StringArray patched { "system:playback_FL", "system:playback_FR" };
    ASSERT_EQ (connectionsOf ("Vesk Rack:out_1"), patched);

    MessageThreadWatch watch;
    std::vector<double> returnToSoundMs;
    struct Stop
    {
        int signal;
        const char* name;
    };
    for (const auto& stop : { Stop { SIGTERM, "SIGTERM" }, Stop { SIGKILL, "SIGKILL" }, Stop { SIGTERM, "SIGTERM" },
                              Stop { SIGKILL, "SIGKILL" } })
    {
        SCOPED_TRACE (stop.name);
        // The patchbay's connection must be known before the daemon goes: nothing is asked of a gone one.
        ASSERT_TRUE (eventuallyWithMessages ([&] {
            auto* jack = dynamic_cast<vesk::host::JackAudioDevice*> (device());
            return jack != nullptr && jack->connections().size() == 3;
        }));

        daemon->stop (stop.signal);
        watch.reset();
        EXPECT_TRUE (eventuallyWithMessages ([&] { return engine.outputProblem().rfind ("Audio device stopped: ", 0) == 0; }))
            << engine.outputProblem();
        EXPECT_TRUE (eventuallyWithMessages ([&] { return device() == nullptr; })) << "the gone daemon's client is closed";

        const auto daemonStarted = SoundingProbe::Clock::now();
        daemon->start();
        EXPECT_TRUE (dispatchUntil ([&] { return engine.outputProblem().empty(); }, 15000))
            << engine.outputProblem() << "\n" << logs();
        EXPECT_LT (watch.longestGapMs, 100.0) << "the message thread answered throughout";
        ASSERT_NE (device(), nullptr);

        EXPECT_TRUE (eventually ([&] { return sounding->latestBlock.load() > daemonStarted.time_since_epoch().count(); }));
        returnToSoundMs.push_back (sounding->millisecondsToLatestBlockFrom (daemonStarted));

        EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (engine.currentOutputDeviceName(), "JACK: system");
        EXPECT_EQ (portsOfClient ("Vesk Rack"), juce::StringArray ({ "Vesk Rack:out_1", "Vesk Rack:out_2" }));
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_1"), patched);
        EXPECT_EQ (connectionsOf ("Vesk Rack:out_2"), juce::StringArray ({ "system:playback_FR" }));
        EXPECT_TRUE (testNoteIsHeard());
    }

    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Vesk Rack: the JACK server went away (")) << logs();
    for (size_t i = 0; i < returnToSoundMs.size(); ++i)
        std::cout << "daemon started to first block heard: " << returnToSoundMs[i] << " ms\n";
}
} // namespace
