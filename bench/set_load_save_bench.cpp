// Loading and saving a set of 16 tracks, each Test Synth with two Test Fx, every plug-in with a saved
// state. A load runs from "project.json" on disk until the new graph is published, as the set load
// does; a save runs the parameter flush, the state files and "project.json". The engine has a master
// prepared at 44100 Hz and 512 samples but no device, as in the engine tests: nothing calls the master,
// so a publish frees the graph it replaces at once, and the flush processes every instance itself.
//
// BM_LoadSet is the whole load, replacing the previously loaded copy of the same set. The phase
// benchmarks after it run the same operations one at a time, so their times add up to the load:
// reading "project.json", destroying the previous set's plug-ins (in a load they go when the new
// graph's publish frees the old one), creating the plug-ins, restoring their states (with the values
// read back into the rack), and building and publishing the graph (which prepares every new instance
// at the device's figures).
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "app/vesk-rack-app/host/PluginTrust.h"
#include "bench/ShortRun.h"
#include "core/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace
{
namespace fs = std::filesystem;
using vesk::core::SlotKind;
using vesk::core::SlotRef;

constexpr int kFxPerTrack = 2;
constexpr int kSlotsPerTrack = 1 + kFxPerTrack;

/** Loads and restores log lines; the bench measures the work, not the terminal. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

vesk::core::Slot pluginSlot (SlotKind kind, const juce::File& bundle)
{
    vesk::core::Slot slot;
    slot.kind = kind;
    slot.name = bundle.getFileNameWithoutExtension().toStdString();
    slot.target_type = kind == SlotKind::Voice ? vesk::core::TargetType::VstInstrument : vesk::core::TargetType::VstFx;
    slot.identity = { "vst3", bundle.getFullPathName().toStdString() };
    return slot;
}

SlotRef slotRef (int index)
{
    return index == 0 ? SlotRef { SlotKind::Voice, 0 } : SlotRef { SlotKind::Fx, index - 1 };
}

/** The set on disk, written once by loading every plug-in, turning one knob each and saving. */
struct Rig
{
    Rig()
    {
        juce::Logger::setCurrentLogger (&logger);
        engine.master = std::make_unique<vesk::host::MasterProcessor>();
        engine.master->prepareToPlay (44100.0, 512);

        const auto plugins = juce::File (VESK_TEST_PLUGIN_DIR);
        project.name = "Bench set";
        project.project_id = vesk::core::generateProjectId();
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            auto& track = project.rack.track (t);
            track.voice = pluginSlot (SlotKind::Voice, plugins.getChildFile ("Test Synth.vst3"));
            for (int i = 0; i < kFxPerTrack; ++i)
                track.fx.push_back (pluginSlot (SlotKind::Fx, plugins.getChildFile ("Test Fx.vst3")));
            for (int s = 0; s < kSlotsPerTrack; ++s)
            {
                const auto slot = slotRef (s);
                const auto& path = track.slot (slot)->identity.path;
                host.loadVst3 (t, slot, juce::File (path), name, descriptors);
                host.onParameterChanged (t, slot, "p0", (float) (t * kSlotsPerTrack + s) / 64.0f);
            }
        }
        engine.rebuildGraph (host, project.rack);
        save();

        // In a set load the previous set's instances live until the new graph is published, so the
        // plug-ins' own message threads (JUCE plug-ins start one on Linux) never stop in between. These
        // two instances keep it that way for the phase benchmarks, which empty the host.
        resident.loadVst3 (0, slotRef (0), plugins.getChildFile ("Test Synth.vst3"), name, descriptors);
        resident.loadVst3 (0, slotRef (1), plugins.getChildFile ("Test Fx.vst3"), name, descriptors);
    }

    ~Rig()
    {
        engine.clearGraph();
        host.unloadAll();
        scratch.deleteRecursively();
        juce::Logger::setCurrentLogger (nullptr);
    }

    /** No graph and no plug-in left; every instance destroyed. */
    void dropEverything()
    {
        engine.clearGraph();
        host.unloadAll();
    }

    void load()
    {
        auto loaded = vesk::core::loadProject (setDir);
        project = std::move (loaded);
        host.restoreAllStates (engine, project.rack, setDir, PluginTrust ({ fs::path (VESK_TEST_PLUGIN_DIR) }, {}));
    }

    void save()
    {
        engine.flushParameterChanges (host);
        host.saveAllStates (project.rack, setDir);
        vesk::core::saveProject (project, setDir);
    }

    /** Creates every slot's plug-in, as the restore does before it applies the states. */
    void createPlugins()
    {
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
            for (int s = 0; s < kSlotsPerTrack; ++s)
            {
                const auto& path = project.rack.track (t).slot (slotRef (s))->identity.path;
                host.loadVst3 (t, slotRef (s), juce::File (path), name, descriptors);
            }
    }

    void restoreStates()
    {
        const auto dir = setDir / "plugin-states";
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
            for (int s = 0; s < kSlotsPerTrack; ++s)
            {
                auto* slot = project.rack.track (t).slot (slotRef (s));
                host.restoreState (t, slotRef (s), JucePluginHost::stateFile (dir, slot->state_ref));
                for (const auto& [param_id, value] : host.currentValues (t, slotRef (s)))
                    slot->parameters[param_id] = value;
            }
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    SilentLogger logger;
    juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-set-bench", {});
    fs::path setDir = fs::u8path ((scratch.getFullPathName() + "/Bench set.veskrack").toStdString());
    JucePluginHost resident;
    JucePluginHost host;
    JuceAudioEngine engine; // after the host: its graphs let go of their instances first
    vesk::core::Project project;
    std::string name;
    JucePluginHost::Descriptors descriptors;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_LoadSet (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.load(); // the previous load's instances are destroyed in here, as in the program
    state.counters["plugins"] = (double) r.host.plugins.size();
}

void BM_LoadPhaseReadProjectJson (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        benchmark::DoNotOptimize (vesk::core::loadProject (r.setDir));
}

void BM_LoadPhaseUnloadPreviousSet (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        state.PauseTiming();
        r.dropEverything();
        r.createPlugins();
        state.ResumeTiming();
        r.host.unloadAll();
    }
}

void BM_LoadPhaseCreatePlugins (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        state.PauseTiming();
        r.dropEverything();
        state.ResumeTiming();
        r.createPlugins();
    }
}

void BM_LoadPhaseRestoreStates (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.restoreStates();
}

void BM_LoadPhaseRebuildGraph (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        // After a clear every instance counts as new, as after a set load's unload and reload.
        r.engine.clearGraph();
        r.engine.rebuildGraph (r.host, r.project.rack);
        r.engine.allNotesOff();
    }
}

void BM_SaveSet (benchmark::State& state)
{
    auto& r = rig();
    r.load();
    for (auto _ : state)
        r.save();
}

void BM_SavePhaseFlush (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.engine.flushParameterChanges (r.host);
}

void BM_SavePhaseStateFiles (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.host.saveAllStates (r.project.rack, r.setDir);
}

void BM_SavePhaseProjectJson (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        vesk::core::saveProject (r.project, r.setDir);
}

BENCHMARK (BM_LoadSet)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPhaseReadProjectJson)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPhaseUnloadPreviousSet)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPhaseCreatePlugins)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPhaseRestoreStates)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPhaseRebuildGraph)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveSet)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SavePhaseFlush)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SavePhaseStateFiles)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SavePhaseProjectJson)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv);
}
