// The engine on a real audio device: a private JACK server with the dummy backend, started and stopped
// by the test. The test note travels the whole road: player's collector, master, Test Synth.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** jackd under a name of its own, so no other server is touched; stopped and reaped on destruction. */
class JackServer
{
public:
    JackServer() : name ("vesk-engine-test-" + std::to_string (::getpid()))
    {
        // libjack clients find the server through this; set before JUCE opens its first client.
        ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
        pid = ::fork();
        if (pid == 0)
        {
            const auto devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execlp ("jackd", "jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512",
                      static_cast<char*> (nullptr));
            ::_exit (127);
        }
    }

    ~JackServer()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (50);
        if (::kill (pid, 0) == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    /** True once a client can see the server's ports. */
    bool waitUntilReady() const
    {
        for (int i = 0; i < 200; ++i)
        {
            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            jack->scanForDevices();
            if (! jack->getDeviceNames (false).isEmpty())
                return true;
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return false; // jackd gave up
            juce::Thread::sleep (50);
        }
        return false;
    }

    const std::string name;
    pid_t pid = -1;
};

/** Polls from the message thread while the device thread runs. */
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 250; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return condition();
}

TEST (AudioEngineOnJack, TestNoteReachesTestSynthThroughARealDevice)
{
    JackServer server;
    ASSERT_GT (server.pid, 0);
    ASSERT_TRUE (server.waitUntilReady()) << "jackd did not come up";

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    JucePluginHost host;
    vesk::core::Rack rack;
    {
        JuceAudioEngine engine;
        engine.initialise();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");

        ASSERT_TRUE (hosttest::loadInto (host, 0, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        rack.track (0).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;

        const auto outputs = engine.outputDeviceNames();
        ASSERT_FALSE (outputs.empty());
        engine.setOutputDevice (outputs.front(), host, rack); // reopens the device and rebuilds the graph
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isPlaying());
        EXPECT_EQ (engine.currentOutputDeviceName(), outputs.front());

        const auto synth = host.instanceFor (0, hosttest::kVoice);
        ASSERT_EQ (engine.current->routes[0].chain.front(), synth);

        const auto start = engine.master->callbackCount.load();
        EXPECT_TRUE (eventually ([&] { return engine.master->callbackCount.load() > start + 4; })) << "callbacks run";
        EXPECT_EQ (engine.master->sampleRate.load(), 44100.0);
        EXPECT_EQ (engine.master->blockSize.load(), 512);

        engine.setMidiTargetTrack (0);
        engine.playTestNote();
        EXPECT_TRUE (eventually ([&] { return vesk::test::synthState (*synth, "noteOns") >= 1.0; }));
        EXPECT_EQ (vesk::test::synthState (*synth, "sampleRate"), 44100.0);
        EXPECT_EQ (vesk::test::synthState (*synth, "blockSize"), 512.0);

        engine.allNotesOff();
        EXPECT_TRUE (eventually ([&] { return vesk::test::synthState (*synth, "noteOffs") > 2000.0; })) << "panic";
    }
    host.unloadAll();
}
} // namespace
