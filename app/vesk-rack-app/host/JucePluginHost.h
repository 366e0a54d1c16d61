#pragma once

#include "app/vesk-rack-app/host/DummyPluginHost.h"
#include "core/IParameterSink.h"
#include "core/ParameterDescriptor.h"
#include "core/Rack.h"
#include "core/SlotRef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class JuceAudioEngine;

namespace vesk::core
{
class AtomicFileGroup;
}

/** One macro of a loaded plug-in, copied from a library card. */
struct SlotMacro
{
    std::int32_t paramIndex = 0; // matched against the plug-in's parameter IDs, then positions
    std::string label;           // may be empty: the page then shows the param_id
};

/** The host's record of one loaded plug-in. Moved, never copied: the parameter pointers belong to
    the instance and stay valid as long as it lives. */
struct LoadedPlugin
{
    LoadedPlugin() = default;
    LoadedPlugin (LoadedPlugin&&) = default;
    LoadedPlugin& operator= (LoadedPlugin&&) = default;
    LoadedPlugin (const LoadedPlugin&) = delete;
    LoadedPlugin& operator= (const LoadedPlugin&) = delete;

    /** Shared with every published engine graph that plays it. */
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::map<std::string, juce::AudioProcessorParameter*> parametersById;       // "p0", "p1", ...
    std::map<std::string, juce::AudioProcessorParameter*> parametersByPluginId; // the plug-in's own IDs
    std::vector<vesk::core::ParameterDescriptor> descriptors;                   // first 8 parameters
    std::vector<SlotMacro> macros;
};

/** The rack's live VST3 plug-ins, one per occupied slot, keyed by (track, slot kind, fx index).
    Message thread only. The audio thread never reads this map: it sees instances only through the
    engine's graphs, which hold their own shared pointers. */
class JucePluginHost : public vesk::core::IParameterSink
{
public:
    using PluginKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    using SlotRef = vesk::core::SlotRef;
    using Descriptors = std::vector<vesk::core::ParameterDescriptor>;

    JucePluginHost();
    ~JucePluginHost() override;

    /** Loads the file's first VST3 type into the slot, replacing its plug-in. On failure the slot's
        previous plug-in stays and the out arguments are untouched. */
    bool loadVst3 (std::int32_t track, const SlotRef& slot, const juce::File& file,
                   std::string& outName, Descriptors& outDescriptors);

    LoadedPlugin* findPlugin (std::int32_t track, const SlotRef& slot);
    const LoadedPlugin* findPlugin (std::int32_t track, const SlotRef& slot) const;
    bool hasPlugin (std::int32_t track, const SlotRef& slot) const;
    std::shared_ptr<juce::AudioPluginInstance> instanceFor (std::int32_t track, const SlotRef& slot) const;

    /** The plug-in's first 8 descriptors, or the slot kind's eight defaults when the slot is empty. */
    Descriptors descriptorsFor (std::int32_t track, const SlotRef& slot);
    /** At most 8 descriptors for the parameter page, macros first, each carrying its current value. */
    Descriptors pageParameters (std::int32_t track, const SlotRef& slot);
    std::map<std::string, float> currentValues (std::int32_t track, const SlotRef& slot) const;
    void setMacros (std::int32_t track, const SlotRef& slot, std::vector<SlotMacro> macros);

    /** False without a plug-in, or when the file is missing, unreadable or not a state the plug-in
        takes (an empty file, a cut-off one, another format's): the plug-in is then left as it was. */
    bool restoreState (std::int32_t track, const SlotRef& slot, const juce::File& file);
    /** Writes the plug-in's state safely (temporary file, fsync, rename); an empty state deletes the
        file. False without a plug-in or when the write fails, the old file then untouched. */
    bool saveState (std::int32_t track, const SlotRef& slot, const juce::File& file);

    /** Re-key the track's effects after the chain was edited; indices are not checked. */
    void moveFx (std::int32_t track, std::int32_t from, std::int32_t to);
    void removeFx (std::int32_t track, std::int32_t index);
    void unloadVoice (std::int32_t track);
    void unloadAll();

    /** Sets the parameter inside a change gesture, reads it back and logs a "[RACK-37]" line. */
    void onParameterChanged (std::int32_t track, const SlotRef& slot,
                             const std::string& param_id, float value) override;

    /** "voice", or "fx" plus the 0-based effect position. */
    static juce::String slotLabel (const SlotRef& slot);

    /** Prepares an instance for (rate, block), releasing it first: JUCE's VST3 wrapper ignores a
        prepare whose figures match what setRateAndBufferSizeDetails already stored, and would keep
        running at the rate of its first prepare. Whoever prepares an instance again calls this. */
    static void prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

    /** Gives the processor main buses the two-channel track buffer can serve (stereo in and out,
        mono in and stereo out, or no input), with every other bus off. False when it takes none of
        them and its own layout is wider than stereo: processing it would overrun the track buffer. */
    static bool applyTrackBusLayout (juce::AudioProcessor& processor);

    // Plug-in state files of a set, in its "plugin-states" folder.

    /** Writes every loaded plug-in's state, all or nothing; slots without a usable state_ref get a
        new one. fromSetDir is the folder the rack's state files are in (the set it was loaded from or
        last saved to): when it is another folder, the files of slots whose plug-in is not loaded are
        copied along. Throws std::filesystem::filesystem_error ("create_directories") when the folder
        can't be made, and std::runtime_error with the reason when any file can't be written or
        copied: every old file is then untouched and no temporary file is left. */
    void saveAllStates (vesk::core::Rack& rack, const std::filesystem::path& setDir,
                        const std::filesystem::path& fromSetDir = {});
    /** Stages the slot's state into files, which the caller commits; throws when it can't. */
    void saveSlotState (vesk::core::Track& track, std::int32_t t, const SlotRef& slot,
                        const std::string& prefix, const std::filesystem::path& dir,
                        vesk::core::AtomicFileGroup& files);
    /** prefix + 32 lower-case hex digits + ".vststate". */
    static std::string makeStateRef (const std::string& prefix);
    /** "voice-" or "fx-". */
    static std::string statePrefix (const SlotRef& slot);
    static juce::File stateFile (const std::filesystem::path& dir, const std::string& stateRef);
    /** True only for a name makeStateRef could have made: a set file's state_ref is outside input
        and must never reach a path outside "plugin-states". */
    static bool isStateRefName (const std::string& stateRef);

    /** Clears the engine's graph, reloads every slot that names a plug-in file, restores its state,
        copies its values into the rack, then rebuilds the graph and sends a panic. */
    void restoreAllStates (JuceAudioEngine& engine, vesk::core::Rack& rack, const std::filesystem::path& setDir);
    void restoreSlot (vesk::core::Track& track, std::int32_t t, const SlotRef& slot, const std::filesystem::path& dir);
    /** Gives the slot's freshly loaded plug-in the state file its state_ref names in dir, then copies
        the plug-in's values into the slot. A file that exists but can't be read or applied is logged
        and kept: the slot takes a new state_ref, so no save writes over it. A missing file leaves the
        plug-in's defaults. */
    void applySavedState (vesk::core::Slot& record, std::int32_t t, const SlotRef& slot, const std::filesystem::path& dir);

    juce::AudioPluginFormatManager formatManager;
    std::map<PluginKey, LoadedPlugin> plugins;
    DummyPluginHost defaults;

private:
    static PluginKey keyFor (std::int32_t track, const SlotRef& slot);
    /** Stages the plug-in's state (a removal for an empty one); false without a plug-in. */
    bool stageState (std::int32_t track, const SlotRef& slot, const std::filesystem::path& file,
                     vesk::core::AtomicFileGroup& files);
    /** Stages a copy of an unloaded slot's state file from another set's "plugin-states" folder. */
    static void carrySlotState (const vesk::core::Slot& record, const std::filesystem::path& fromDir,
                                const std::filesystem::path& dir, vesk::core::AtomicFileGroup& files);
    static vesk::core::ParameterDescriptor makeDescriptor (int index, juce::AudioProcessorParameter& parameter);
    std::map<std::int32_t, LoadedPlugin> takeFxPlugins (std::int32_t track);
};
