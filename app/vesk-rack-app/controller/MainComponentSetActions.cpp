// The set actions: a new empty set, loading a ".veskrack" folder, saving to the folder the set came
// from and saving under a new name. A failed load or save is only logged: there are no message boxes.
#include "app/vesk-rack-app/controller/MainComponent.h"

#include "core/ProjectFile.h"

#include <exception>
#include <filesystem>

namespace
{
constexpr const char* kSetExtension = ".veskrack";
constexpr const char* kSetPattern = "*.veskrack";

std::filesystem::path pathOf (const juce::File& folder)
{
    return std::filesystem::u8path (folder.getFullPathName().toStdString());
}

/** The folder a save writes: the name as given when it ends in ".veskrack" (in any case), else with
    the ending appended. */
juce::File withSetExtension (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    return path.endsWithIgnoreCase (kSetExtension) ? folder : juce::File (path + kSetExtension);
}

/** "Save set as" at the initial location. The dialog checked the name as typed: when the ".veskrack"
    ending had to be added and that folder exists, it asks again there instead of overwriting it. */
void askWhereToSave (MainComponent& main, const juce::File& initialLocation)
{
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    main.openChooser ("Save set as", initialLocation, kSetPattern, flags, [&main] (const juce::File& result)
    {
        if (result == juce::File())
            return;
        const auto folder = withSetExtension (result);
        if (folder != result && folder.exists())
        {
            juce::Logger::writeToLog ("Vesk Rack: " + folder.getFullPathName() + " already exists; choose again to replace it");
            askWhereToSave (main, folder);
            return;
        }
        main.saveSet (result);
    });
}
} // namespace

void MainComponent::newSet()
{
    closeEditorWindowNow(); // its values are not copied back into the slot

    model.engine.clearGraph();
    model.host.unloadAll();

    model.project = vesk::core::Project {};
    model.project.project_id = vesk::core::generateProjectId();
    currentSetFile = juce::File();

    model.engine.rebuildGraph (model.host, model.project.rack);
    refreshTrackViews();
}

void MainComponent::doLoad()
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::canSelectDirectories;
    // A cancelled chooser answers with an empty file, which loadSet ignores.
    openChooser ("Load set", setsDirectory(), kSetPattern, flags, [this] (const juce::File& result) { loadSet (result); });
}

void MainComponent::loadSet (const juce::File& setFolder)
{
    if (setFolder == juce::File())
        return;

    closeEditorWindowNow();

    try
    {
        auto loaded = vesk::core::loadProject (pathOf (setFolder));
        model.project = std::move (loaded);
        // From here on the rack is no longer the one in the old folder: until this load has finished,
        // a save must ask where to go rather than write over the set it was loaded from.
        currentSetFile = juce::File();

        model.host.restoreAllStates (model.engine, model.project.rack, pathOf (setFolder));
        currentSetFile = setFolder;

        // A device that is not here leaves the track's device name as it was: the set saves it unchanged.
        const auto inputDevice = firstLiveInputDevice();
        if (inputDevice.isNotEmpty())
            model.engine.setInputDevice (inputDevice, model.host, model.project.rack);

        refreshTrackViews();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Vesk Rack load failed: " + juce::String::fromUTF8 (e.what()));
    }
}

juce::String MainComponent::firstLiveInputDevice() const
{
    const auto& rack = model.project.rack;
    for (std::int32_t t = 0; t < vesk::core::kTrackCount; ++t)
    {
        const auto& voice = rack.track (t).voice;
        if (voice.has_value() && voice->target_type == vesk::core::TargetType::AudioInput && ! voice->input_device.empty())
            return juce::String::fromUTF8 (voice->input_device.data(), static_cast<int> (voice->input_device.size()));
    }
    return {};
}

void MainComponent::doSave()
{
    if (currentSetFile != juce::File() && currentSetFile.getParentDirectory().isDirectory())
        saveSet (currentSetFile);
    else
        doSaveAs();
}

void MainComponent::doSaveAs()
{
    const auto sets = setsDirectory();
    sets.createDirectory(); // a failure shows in the save itself

    // The set's name comes from its file: it may name no more than one folder inside the sets folder.
    const auto suggested = juce::File::createLegalFileName (juce::String::fromUTF8 (model.project.name.c_str())) + kSetExtension;
    askWhereToSave (*this, currentSetFile != juce::File() ? currentSetFile : sets.getChildFile (suggested));
}

void MainComponent::saveSet (const juce::File& setFolder)
{
    const auto folder = withSetExtension (setFolder);
    try
    {
        // A plug-in split into processor and controller saves what its processor last saw.
        model.engine.flushParameterChanges (model.host);
        // Slots whose plug-in is missing here keep their states in the set they came from.
        const auto from = currentSetFile != juce::File() ? pathOf (currentSetFile) : std::filesystem::path();
        model.host.saveAllStates (model.project.rack, pathOf (folder), from);
        vesk::core::saveProject (model.project, pathOf (folder));
        currentSetFile = folder;
        refreshTrackViews();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Vesk Rack save failed: " + juce::String::fromUTF8 (e.what()));
    }
}
