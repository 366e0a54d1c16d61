// The audio callback must not allocate or lock. This binary replaces the global allocation functions,
// malloc, realloc and free (JUCE's arrays and MIDI buffers grow through them) and pthread_mutex_lock with
// counting versions that count only while a callback runs on the test thread.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "app/vesk-rack-app/host/MasterProcessor.h"
#include "tests/host/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VESK_COUNTING_HOOKS 0
#else
#define VESK_COUNTING_HOOKS 1
#endif

namespace
{
thread_local bool countingThisThread = false;
std::size_t allocations = 0, deallocations = 0, mutexLocks = 0;

struct CallbackCounts
{
    std::size_t allocations = 0, deallocations = 0, mutexLocks = 0;
};

/** Runs one callback with the counters on and returns what it did. */
CallbackCounts countDuring (vesk::host::MasterProcessor& master, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    allocations = deallocations = mutexLocks = 0;
    countingThisThread = true;
    master.processBlock (buffer, midi);
    countingThisThread = false;
    return { allocations, deallocations, mutexLocks };
}
} // namespace

#if VESK_COUNTING_HOOKS
#include <dlfcn.h>
#include <pthread.h>

// glibc's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t) noexcept;
extern "C" void* __libc_realloc (void*, std::size_t) noexcept;
extern "C" void __libc_free (void*) noexcept;

extern "C" void* malloc (std::size_t size) noexcept
{
    if (countingThisThread)
        ++allocations;
    return __libc_malloc (size);
}

extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    if (countingThisThread)
        ++allocations;
    return __libc_realloc (p, size);
}

extern "C" void free (void* p) noexcept
{
    if (p != nullptr && countingThisThread)
        ++deallocations;
    __libc_free (p);
}

namespace
{
void* countedAlloc (std::size_t size, std::size_t alignment = 0)
{
    if (countingThisThread)
        ++allocations;
    size = size == 0 ? 1 : size;
    void* p = alignment > alignof (std::max_align_t) ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                     : __libc_malloc (size);
    return p;
}

void countedFree (void* p) noexcept
{
    if (p != nullptr && countingThisThread)
        ++deallocations;
    __libc_free (p);
}

void* throwingAlloc (std::size_t size, std::size_t alignment = 0)
{
    if (auto* p = countedAlloc (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return throwingAlloc (size); }
void* operator new[] (std::size_t size) { return throwingAlloc (size); }
void* operator new (std::size_t size, std::align_val_t a) { return throwingAlloc (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return throwingAlloc (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc (size); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlloc (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlloc (size, (std::size_t) a); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p); }

// JUCE's CriticalSection and std::mutex both end up here; spin locks do not.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (countingThisThread)
        ++mutexLocks;
    return realLock (mutex);
}
#endif

namespace
{
using vesk::host::GraphConfig;
using vesk::host::MasterProcessor;
using vesk::test::ProbeProcessor;

constexpr int kBlock = 512;

class MasterProcessorRealtimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! VESK_COUNTING_HOOKS)
            GTEST_SKIP() << "sanitizers bring their own allocator and lock hooks";
        master.prepareToPlay (48000.0, kBlock);
        buffer.setSize (4, kBlock);
        midi.ensureSize (4096);
    }

    /** A callback's input: live audio on every channel and, when asked, a played note. */
    void refill (bool withNote)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) (ch + 1), kBlock);
        midi.clear();
        if (withNote)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    GraphConfig graph;
    MasterProcessor master;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

TEST_F (MasterProcessorRealtimeTest, CountersSeeAllocationsAndLocks)
{
    // Guards the zero below against hooks that never fire.
    std::mutex mutex;
    juce::Array<int> grown;
    allocations = deallocations = mutexLocks = 0;
    countingThisThread = true;
    auto owned = std::make_unique<int> (1);
    grown.add (1); // a JUCE array's first storage and its growth go through malloc and realloc
    grown.ensureStorageAllocated (1000);
    mutex.lock();
    mutex.unlock();
    owned.reset();
    grown.clear();
    countingThisThread = false;
    EXPECT_EQ (allocations, 3u);
    EXPECT_EQ (deallocations, 2u);
    EXPECT_EQ (mutexLocks, 1u);
}

TEST_F (MasterProcessorRealtimeTest, CallbackNeitherAllocatesNorLocks)
{
    // Every kind of route: instruments with effects, live input (stereo, mono, out of range), a plug-in
    // wider than stereo, and empty tracks.
    for (int t = 0; t < 14; ++t)
    {
        auto& route = graph.routes[(size_t) t];
        for (int i = 0; i < 3; ++i)
            route.chain.push_back (std::make_shared<ProbeProcessor> (0.01f, 0.5f, t == 5 && i == 0 ? 6 : 2));
        route.receivesMidi = t % 4 != 3;
        route.inputChannel = t % 4 == 3 ? t / 4 + 1 : -1;
    }
    graph.routes[13].inputChannel = 40;
    master.currentConfig.store (&graph);
    master.midiTargetTrack.store (2);

    struct Block
    {
        bool note, panic;
        std::uint64_t muteSolo;
    };
    const Block blocks[] = {
        { true, false, 0 },
        { false, true, 0 },
        { true, false, (std::uint64_t { 0b1000 } << 32) | 0b0110 },
        { true, true, std::uint64_t { 0xffff } << 32 },
        { false, false, 0 },
    };
    for (const auto& block : blocks)
    {
        refill (block.note);
        master.panicRequested.store (block.panic);
        master.muteSoloMask.store (block.muteSolo);

        const auto counts = countDuring (master, buffer, midi);
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.deallocations, 0u);
        EXPECT_EQ (counts.mutexLocks, 0u);
    }
    EXPECT_EQ (master.callbackCount.load(), std::size (blocks));
}

TEST_F (MasterProcessorRealtimeTest, LongCallbacksAndNotesEndingOnOtherTracksNeitherAllocateNorLock)
{
    // Voices with an effect on tracks 0 to 3, a live input on track 4, and a chain six channels wide on
    // track 5: the master prepared for 512 samples meets callbacks up to 32 times as long (a device
    // whose buffer size changed behind the player's back), while notes and the pedal end on tracks
    // other than the target.
    for (int t = 0; t < 6; ++t)
    {
        auto& route = graph.routes[(size_t) t];
        for (int i = 0; i < 2; ++i)
            route.chain.push_back (std::make_shared<ProbeProcessor> (0.01f, 0.5f, t == 5 && i == 0 ? 6 : 2));
        route.receivesMidi = t != 4;
        route.inputChannel = t == 4 ? 2 : -1;
    }
    master.currentConfig.store (&graph);
    auto replacement = std::make_shared<ProbeProcessor>();

    using Event = std::pair<juce::MidiMessage, int>;
    struct Block
    {
        int samples, target;
        bool panic, replaceVoice0;
        std::vector<Event> events;
    };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };
    const auto pedal = [] (int value) { return juce::MidiMessage::controllerEvent (1, 64, value); };
    const Block blocks[] = {
        { 4097, 0, false, false, { { pedal (127), 10 }, { on (60), 4000 }, { on (64), 4096 } } },
        { 8192, 1, false, false, { { on (62), 0 }, { on (64), 10 }, { off (60), 5000 }, { pedal (100), 6000 }, { pedal (0), 8191 } } },
        { 2048, 2, true, false, { { on (65), 100 } } },
        { 5000, 2, false, true, { { on (60), 0 }, { off (62), 4999 } } },
        { 16384, 3, false, false, { { off (60), 1 }, { off (64), 12000 } } },
    };
    for (const auto& block : blocks)
    {
        SCOPED_TRACE (block.samples);
        juce::AudioBuffer<float> longBuffer (4, block.samples);
        for (int ch = 0; ch < longBuffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (longBuffer.getWritePointer (ch), 0.1f * (float) (ch + 1), block.samples);
        midi.clear();
        for (const auto& [message, position] : block.events)
            midi.addEvent (message, position);
        master.midiTargetTrack.store (block.target);
        master.panicRequested.store (block.panic);
        if (block.replaceVoice0)
            graph.routes[0].chain[0] = replacement;

        const auto counts = countDuring (master, longBuffer, midi);
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.deallocations, 0u);
        EXPECT_EQ (counts.mutexLocks, 0u);
        EXPECT_EQ (longBuffer.getSample (0, block.samples - 1), longBuffer.getSample (0, 0)) << "played to its end";
    }

    // Prepared for 4096 samples, the wide chain's track no longer fits a whole block either.
    master.prepareToPlay (48000.0, 4096);
    juce::AudioBuffer<float> longBuffer (4, 8192);
    midi.clear();
    const auto counts = countDuring (master, longBuffer, midi);
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.deallocations, 0u);
}

TEST_F (MasterProcessorRealtimeTest, CountsHostedTestPluginsForTheRecord)
{
    // Not the master's own behaviour: JUCE's VST3 wrapper and the plug-ins decide. Reported, not judged.
    for (int t = 0; t < 4; ++t)
    {
        auto& route = graph.routes[(size_t) t];
        route.chain.push_back (vesk::test::loadTestPlugin ("Test Synth.vst3", 48000.0, kBlock));
        route.chain.push_back (vesk::test::loadTestPlugin ("Test Fx.vst3", 48000.0, kBlock));
        route.chain.push_back (vesk::test::loadTestPlugin ("Test Fx.vst3", 48000.0, kBlock));
        for (auto& instance : route.chain)
        {
            ASSERT_NE (instance, nullptr);
            instance->setPlayHead (&master.tempoPlayHead);
        }
        route.receivesMidi = true;
    }
    master.currentConfig.store (&graph);
    master.midiTargetTrack.store (0);

    CallbackCounts first, steady, panic;
    for (int i = 0; i < 20; ++i)
    {
        refill (i % 4 == 0);
        master.panicRequested.store (i == 10);
        const auto counts = countDuring (master, buffer, midi);
        auto& bucket = i == 0 ? first : i == 10 ? panic : steady;
        bucket.allocations += counts.allocations;
        bucket.deallocations += counts.deallocations;
        bucket.mutexLocks += counts.mutexLocks;
    }
    std::cout << "hosted test plug-ins, 4 tracks x (Test Synth + 2 x Test Fx), " << kBlock << " samples:\n"
              << "  first callback: " << first.allocations << " allocations, " << first.deallocations
              << " frees, " << first.mutexLocks << " mutex locks\n"
              << "  18 later callbacks: " << steady.allocations << " allocations, " << steady.deallocations
              << " frees, " << steady.mutexLocks << " mutex locks\n"
              << "  panic callback: " << panic.allocations << " allocations, " << panic.deallocations
              << " frees, " << panic.mutexLocks << " mutex locks\n";
    RecordProperty ("steadyAllocations", (int) steady.allocations);
    RecordProperty ("steadyMutexLocks", (int) steady.mutexLocks);
    EXPECT_GT (vesk::test::synthState (*graph.routes[0].chain[0], "noteOns"), 0.0);
}

TEST_F (MasterProcessorRealtimeTest, InstancesTheEnginePreparedCostNoMoreInTheirFirstBlockOrFirstPanicThanLater)
{
    // The engine runs each instance it prepares once on this thread, with the panic, before it publishes
    // the graph: what JUCE's VST3 host sets up on first use is then already there.
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
    engine.master = std::make_unique<MasterProcessor>();
    engine.master->prepareToPlay (48000.0, kBlock);
    for (int t = 0; t < 4; ++t)
    {
        ASSERT_TRUE (hosttest::loadInto (host, t, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
        rack.track (t).voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE (hosttest::loadInto (host, t, hosttest::fx (i), hosttest::testPlugin ("Test Fx.vst3")));
            rack.track (t).fx.emplace_back().target_type = vesk::core::TargetType::VstFx;
        }
    }
    engine.rebuildGraph (host, rack);
    engine.master->midiTargetTrack.store (0);

    // What a block still allocates happens inside the plug-ins' own modules (Test Fx's JUCE wrapper copies
    // a channel mapping each block), the same in every block: the first block and the first panic must
    // cost no more than the blocks after them.
    const auto run = [&] (const char* name, bool note, bool panic)
    {
        refill (note);
        engine.master->panicRequested.store (panic);
        const auto counts = countDuring (*engine.master, buffer, midi);
        std::cout << name << ": " << counts.allocations << " allocations, " << counts.deallocations << " frees, "
                  << counts.mutexLocks << " mutex locks\n";
        return counts;
    };
    const auto first = run ("first block", true, false);
    const auto panic = run ("first panic", false, true);
    const auto steady = run ("a later block", true, false);
    EXPECT_EQ (first.allocations, steady.allocations);
    EXPECT_EQ (first.deallocations, steady.deallocations);
    EXPECT_EQ (panic.allocations, steady.allocations);
    EXPECT_EQ (panic.deallocations, steady.deallocations);
    EXPECT_EQ (vesk::test::synthState (*engine.current->routes[0].chain[0], "noteOns"), 2.0);
    host.unloadAll();
}
} // namespace
