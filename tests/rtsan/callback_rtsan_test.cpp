// The audio callback under clang's RealtimeSanitizer. The engine plays 16 tracks of an instrument and
// two effects on a device thread of its own, and every callback of the master runs inside the
// sanitizer's realtime context, through steady play, notes held across track changes, callbacks far
// longer than the prepared block, a note, panics, graph swaps and device changes.
// Every distinct blocking call is printed with where it came from; the run fails on those made by the
// project's code or by JUCE's host code where the engine can avoid them, and only lists those inside a
// plug-in's own module and the locks built into JUCE 7's VST3 hosting.
#include "app/vesk-rack-app/host/JackAudioDevice.h"
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/FakeJack.h"
#include "tests/host/HostTestSupport.h"
#include "tests/rtsan/RealtimeReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

extern "C" const char* __rtsan_default_options();
extern "C" const char* __rtsan_default_options()
{
    // Each distinct stack is reported once and the run goes on, so one run finds every blocking call; a
    // call both rigs make is charged to the first test that makes it.
    return "halt_on_error=false:suppress_equal_stacks=true:external_symbolizer_path=" VESK_LLVM_SYMBOLIZER
           ":stack_trace_format='    #%n %p |%m| %f |%S'";
}

namespace
{
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;
using vesk::host::MasterProcessor;
using vesk::rtsan::BlockingCall;
using vesk::rtsan::classify;
using vesk::rtsan::ReportCollector;
using vesk::rtsan::Verdict;

constexpr double kRate = 48000.0;
constexpr std::uint64_t kCallbacksPerPhase = 20;
constexpr int kSwapRounds = 3;
// Preparing a test effect takes microseconds against milliseconds for a callback under the sanitizer:
// bypass swaps run back to back for this many callbacks, so a callback still playing a retired graph
// is all but sure to meet the effect while the message thread prepares it, if the engine lets it.
constexpr std::uint64_t kBypassSwapCallbacks = 300;
constexpr int kSwappedTrack = 15;
constexpr int kDeviceBlock = 512; // the fake device's block, and what the master is prepared for

/** The sanitizer's realtime context: everything called from here is checked. */
void playInRealtimeContext (MasterProcessor& master, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) [[clang::nonblocking]]
{
    master.MasterProcessor::processBlock (buffer, midi);
}

/** The master the player drives, each of its callbacks played inside the realtime context. */
class RealtimeCheckedMaster : public MasterProcessor
{
public:
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        playInRealtimeContext (*this, buffer, midi);
    }
    using MasterProcessor::processBlock;
};

/** JACK's process thread: every client's process callback runs inside the realtime context. */
void runJackCycleInRealtimeContext (hosttest::FakeJack& server, jack_nframes_t frames) [[clang::nonblocking]]
{
    server.runCycle (frames);
}

/** What a device plays into: it only writes its outputs. */
class FillingCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            std::fill (outputs[ch], outputs[ch] + numSamples, 0.1f);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

void allocateInRealtimeContext() [[clang::nonblocking]]
{
    auto* volatile block = new int (1);
    delete block;
}

void printCalls (const char* rig, const std::vector<BlockingCall>& calls)
{
    const auto failing = std::count_if (calls.begin(), calls.end(), [] (const BlockingCall& call) { return classify (call).verdict == Verdict::fails; });
    std::cout << "RealtimeSanitizer, " << rig << ": " << calls.size() << " distinct blocking call(s) in the callback, "
              << failing << " failing, " << (std::ptrdiff_t) calls.size() - failing << " listed\n";
    for (const auto& call : calls)
        std::cout << vesk::rtsan::describe (call);
    std::cout << std::flush;
}

TEST (RealtimeReport, TheSanitizerCatchesAnAllocationAndItFails)
{
    // Guards every empty list below against a sanitizer that never reports.
    ReportCollector collector;
    allocateInRealtimeContext();
    collector.collect ("canary");

    ASSERT_EQ (collector.calls.size(), 2u);
    EXPECT_EQ (collector.calls[0].function, "malloc");
    EXPECT_EQ (collector.calls[1].function, "free");
    for (const auto& call : collector.calls)
    {
        EXPECT_EQ (call.phase, "canary");
        ASSERT_FALSE (call.frames.empty());
        EXPECT_NE (call.frames.back().function.find ("allocateInRealtimeContext"), std::string::npos);
        EXPECT_EQ (classify (call).verdict, Verdict::fails);
    }
    EXPECT_EQ (collector.failing().size(), 2u);
}

TEST (RealtimeReport, TheJackDeviceHandsItsPortBuffersOverWithoutBlocking)
{
    auto& server = hosttest::FakeJack::server();
    server.reset();
    const auto jack = server.library();
    const auto clients = vesk::host::JackClientThread::of (jack);
    vesk::host::JackAudioDevice device (clients, clients->openAndWait (vesk::host::JackAudioDevice::clientName, 5000),
                                        "system", "system");
    juce::BigInteger two;
    two.setRange (0, 2, true);
    ASSERT_EQ (device.open (two, two, 44100.0, 512), "");

    ReportCollector collector;
    FillingCallback callback;
    device.start (&callback);
    for (int i = 0; i < 8; ++i)
        runJackCycleInRealtimeContext (server, 512);
    device.stop();
    runJackCycleInRealtimeContext (server, 512); // no callback: silence
    collector.collect ("JACK process callback");

    EXPECT_EQ (server.findPort ("Vesk Rack:out_1")->buffer[0], 0.0f);
    printCalls ("the JACK device's process callback", collector.calls);
    EXPECT_TRUE (collector.calls.empty());
}

TEST (RealtimeReport, CallsAreFailedOrListedByWhereTheyCameFrom)
{
    // Stacks as the sanitizer writes them with this program's format, innermost first.
    const auto report = [] (const char* function, std::vector<std::string> frames) {
        std::string text = "==1==ERROR: RealtimeSanitizer: unsafe-library-call\nIntercepted call to real-time unsafe function `"
                           + std::string (function) + "` in real-time context!\n    #0 0x1 |/bin/t| " + function + " |<null>\n";
        for (size_t i = 0; i < frames.size(); ++i)
            text += "    #" + std::to_string (i + 1) + " 0x2 " + frames[i] + "\n";
        return text + "    #9 0x3 |/bin/t| (anonymous namespace)::playInRealtimeContext(a) |t.cpp:1:1\n"
                      "    #10 0x4 |/bin/t| main |t.cpp:2:2\n\nSUMMARY: RealtimeSanitizer: unsafe-library-call\n";
    };
    const std::string synth = "|/p/Test Synth.vst3/Contents/x86_64-linux/Test Synth.so| ";
    const std::string libstdcxx = "|/lib/x86_64-linux-gnu/libstdc++.so.6| ";

    struct Case
    {
        const char* what;
        std::string text;
        Verdict verdict;
    };
    const Case cases[] = {
        { "an allocation in the master", report ("malloc", { "|/bin/t| vesk::host::MasterProcessor::processBlock(x) |M.cpp:1:1" }), Verdict::fails },
        { "the plug-in allocates through the C++ runtime",
          report ("malloc", { libstdcxx + "operator new(unsigned long) |<null>", synth + "juce::JuceVST3Component::process(d) |v.cpp:3:3" }),
          Verdict::pluginModule },
        { "the plug-in locks",
          report ("pthread_mutex_lock", { synth + "juce::CriticalSection::enter() const |c.cpp:1:1" }), Verdict::pluginModule },
        { "an event list's lock, through its array",
          report ("pthread_mutex_lock", { "|/bin/t| juce::CriticalSection::enter() const |c.cpp:1:1",
                                          "|/bin/t| juce::Array<Steinberg::Vst::Event, juce::CriticalSection, 0>::add(e) |a.h:1:1",
                                          "|/bin/t| juce::MidiEventList::addEvent(e) |m.h:1:1",
                                          "|/bin/t| juce::VST3PluginInstance::processAudio<float>(a) |v.cpp:1:1" }),
          Verdict::vst3Hosting },
        { "the plug-in reads the host's event list",
          report ("pthread_mutex_unlock", { "|/bin/t| juce::CriticalSection::exit() const |c.cpp:1:1",
                                            "|/bin/t| juce::MidiEventList::getEventCount() |m.h:2:2",
                                            synth + "juce::JuceVST3Component::process(d) |v.cpp:3:3" }),
          Verdict::vst3Hosting },
        { "the parameter dispatcher asks which thread it is on",
          report ("pthread_mutex_lock", { "|/bin/t| std::mutex::lock() |m.h:1:1",
                                          "|/bin/t| juce::MessageManager::isThisTheMessageThread() const |mm.cpp:1:1",
                                          "|/bin/t| juce::EditControllerParameterDispatcher::push(int, float) |p.h:1:1" }),
          Verdict::vst3Hosting },
        { "an event list growing",
          report ("realloc", { "|/bin/t| juce::HeapBlock<x>::realloc(y) |h.h:1:1", "|/bin/t| juce::MidiEventList::addEvent(e) |m.h:3:3" }),
          Verdict::fails },
        { "a lock of JUCE's host code elsewhere",
          report ("pthread_mutex_lock", { "|/bin/t| juce::CriticalSection::enter() const |c.cpp:1:1",
                                          "|/bin/t| juce::VST3PluginInstance::processBlock(a, b) |v.cpp:1:1" }),
          Verdict::fails },
        { "the callback spinning on an instance being prepared",
          report ("sched_yield", { "|/bin/t| juce::Thread::yield() |t.cpp:1:1", "|/bin/t| juce::SpinLock::enter() const |s.cpp:1:1" }),
          Verdict::fails },
    };
    for (const auto& c : cases)
    {
        const auto calls = vesk::rtsan::parseReports (c.text);
        ASSERT_EQ (calls.size(), 1u) << c.what;
        EXPECT_EQ (classify (calls[0]).verdict, c.verdict) << c.what;
        EXPECT_EQ (calls[0].frames.back().function, "(anonymous namespace)::playInRealtimeContext(a)") << c.what << ": cut at the entry";
    }

    // A report still being written is left for the next read.
    const auto two = cases[0].text + cases[1].text;
    std::size_t consumed = 0;
    EXPECT_EQ (vesk::rtsan::parseReports (two.substr (0, two.size() - 20), &consumed).size(), 1u);
    EXPECT_EQ (consumed, cases[0].text.size());
}

/** The engine on a fake device whose blocks a thread of their own runs back to back, its master checked
    by the sanitizer, with 16 tracks of an instrument and two effects. Subclasses say what the instances
    are. Back to back, any overlap of the message thread's work with a callback shows in every run
    rather than now and then. */
class CallbackUnderRealtimeSanitizer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto type = std::make_unique<vesk::test::FakeAudioDeviceType>();
        fakeType = type.get();
        fakeType->sampleRate = kRate;
        fakeType->blockSize = kDeviceBlock;
        engine.deviceManager.addAudioDeviceType (std::move (type));
        engine.initialise();
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

        engine.player.setProcessor (nullptr);
        engine.master = std::make_unique<RealtimeCheckedMaster>();
        engine.player.setProcessor (engine.master.get()); // prepares it at the device's figures
        callbackThread = std::make_unique<vesk::test::FakeCallbackThread> (*fakeType);
    }

    /** Reopens the output on the named fake device, running at the given rate. */
    void changeDevice (const char* output, double rate)
    {
        fakeType->sampleRate = rate;
        engine.setOutputDevice (output, host, rack);
    }

    /** Puts a new instance into the slot, replacing the one it held. */
    virtual void place (int track, const SlotRef& slot) = 0;

    void fillRack()
    {
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            auto& track = rack.track (t);
            track.voice.emplace().target_type = TargetType::VstInstrument;
            place (t, hosttest::kVoice);
            for (int i = 0; i < 2; ++i)
            {
                auto& effect = track.fx.emplace_back();
                effect.kind = SlotKind::Fx;
                effect.target_type = TargetType::VstFx;
                place (t, hosttest::fx (i));
            }
        }
    }

    /** Generous: a callback that meets a blocking call waits while the sanitizer writes its report. */
    bool waitForCallbacks (std::uint64_t callbacks)
    {
        const auto target = engine.master->callbackCount.load() + callbacks;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (engine.master->callbackCount.load() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        return engine.master->callbackCount.load() >= target;
    }

    template <typename Action>
    void phase (const char* name, Action&& action)
    {
        action();
        EXPECT_TRUE (waitForCallbacks (kCallbacksPerPhase)) << name << ": the device stopped calling back";
        collector.collect (name);
    }

    void playEveryPhase()
    {
        fillRack();
        phase ("first graph", [&] { engine.rebuildGraph (host, rack); });
        phase ("steady play", [] {});
        phase ("notes and the pedal held across track changes", [&] { holdNotesAcrossTrackChanges(); });
        phase ("callbacks 16 times the prepared block, notes held across track changes", [&] {
            fakeType->callbackSamples = 16 * kDeviceBlock;
            holdNotesAcrossTrackChanges();
        });
        phase ("back to the prepared block", [&] { fakeType->callbackSamples = 0; });
        phase ("a note", [&] {
            engine.setMidiTargetTrack (0);
            engine.playTestNote();
        });
        phase ("panic", [&] { engine.allNotesOff(); });
        phase ("second panic", [&] { engine.allNotesOff(); });
        for (int round = 0; round < kSwapRounds; ++round)
        {
            phase ("graph swap (same instances)", [&] { engine.rebuildGraph (host, rack); });
            phase ("graph swap (a fresh effect)", [&] {
                place (5, hosttest::fx (0));
                engine.rebuildGraph (host, rack);
            });
        }
        phase ("graph swaps back to back (an effect bypassed, then un-bypassed)", [&] {
            auto& effect = rack.track (kSwappedTrack).fx[1];
            const auto until = engine.master->callbackCount.load() + kBypassSwapCallbacks;
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            while (engine.master->callbackCount.load() < until && juce::Time::getMillisecondCounter() < deadline)
            {
                effect.bypassed = true;
                engine.rebuildGraph (host, rack);
                effect.bypassed = false;
                engine.rebuildGraph (host, rack);
            }
        });
        phase ("device change", [&] { changeDevice ("Fake Out B", 44100.0); });
        phase ("device change back", [&] { changeDevice ("Fake Out", kRate); });
        phase ("panic after the device change", [&] { engine.allNotesOff(); });
    }

    /** A note and the pedal taken by track 0 end after the target has moved on, one note struck again on
        track 1 while track 0 still holds it, and track 0's voice replaced while it holds another. */
    void holdNotesAcrossTrackChanges()
    {
        const auto send = [&] (const juce::MidiMessage& message) {
            engine.sendMidi (message);
            waitForCallbacks (2);
        };
        engine.setMidiTargetTrack (0);
        send (juce::MidiMessage::controllerEvent (1, 64, 127));
        send (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
        send (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
        engine.setMidiTargetTrack (1);
        send (juce::MidiMessage::noteOff (1, 64));
        send (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
        send (juce::MidiMessage::controllerEvent (1, 64, 0));
        engine.setMidiTargetTrack (0);
        send (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));
        place (0, hosttest::kVoice);
        engine.rebuildGraph (host, rack);
        engine.setMidiTargetTrack (1);
        send (juce::MidiMessage::noteOff (1, 72));
        send (juce::MidiMessage::noteOff (1, 67));
    }

    void expectNoAvoidableBlockingCall (const char* rig)
    {
        printCalls (rig, collector.calls);
        const auto failing = collector.failing();
        std::string listing;
        for (const auto& call : failing)
            listing += vesk::rtsan::describe (call);
        EXPECT_TRUE (failing.empty()) << failing.size() << " blocking call(s) the host must not make:\n" << listing;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    hosttest::CapturingLogger log; // keeps the rebuilds' lines out of the listing
    ReportCollector collector;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine; // after the host: the graphs let go of their instances first
    vesk::test::FakeAudioDeviceType* fakeType = nullptr; // owned by the engine's device manager
    std::unique_ptr<vesk::test::FakeCallbackThread> callbackThread; // last: stops before the engine goes
};

class InProcessProcessors : public CallbackUnderRealtimeSanitizer
{
protected:
    void place (int track, const SlotRef& slot) override
    {
        auto& record = host.plugins[{ track, (std::int32_t) slot.kind, slot.kind == SlotKind::Fx ? slot.fx_index : 0 }];
        record.instance = std::make_shared<vesk::test::ProbeProcessor> (0.01f, 0.5f);
    }
};

class TestPlugins : public CallbackUnderRealtimeSanitizer
{
protected:
    void place (int track, const SlotRef& slot) override
    {
        const auto* bundle = slot.kind == SlotKind::Voice ? "Test Synth.vst3" : "Test Fx.vst3";
        EXPECT_TRUE (hosttest::loadInto (host, track, slot, hosttest::testPlugin (bundle))) << bundle;
    }
};

TEST_F (InProcessProcessors, TheCallbackMakesNoBlockingCall)
{
    playEveryPhase();
    expectNoAvoidableBlockingCall ("16 tracks x (probe instrument + 2 probe effects), 512 samples");
}

TEST_F (TestPlugins, TheCallbackMakesNoBlockingCallTheHostCanAvoid)
{
    playEveryPhase();
    const auto synth = host.instanceFor (0, hosttest::kVoice);
    ASSERT_NE (synth, nullptr);
    EXPECT_GE (vesk::test::synthState (*synth, "noteOns"), 1.0) << "the note reached track 0's Test Synth";
    EXPECT_GT (vesk::test::synthState (*synth, "noteOffs"), 0.0) << "the panics reached it";
    expectNoAvoidableBlockingCall ("16 tracks x (Test Synth + 2 x Test Fx), 512 samples");
}
} // namespace
