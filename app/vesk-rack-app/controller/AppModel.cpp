#include "app/vesk-rack-app/controller/AppModel.h"

#include "core/ProjectFile.h"

namespace
{
/** The engine logs a device that fails to open; a machine with no device at all opens nothing without
    an error, and no MIDI input is no error either, so both are said here. */
void logMissingDevices (const JuceAudioEngine& engine)
{
    if (engine.deviceManager.getCurrentAudioDevice() == nullptr)
        juce::Logger::writeToLog ("Vesk Rack: no audio output device is open; the rack plays no sound until one is chosen in Setup");
    if (engine.midiInputs.isEmpty())
        juce::Logger::writeToLog ("Vesk Rack: no MIDI input devices found at start-up");
}
} // namespace

AppModel::AppModel() : commands (&project.rack, &host)
{
    project.project_id = vesk::core::generateProjectId();
    engine.initialise();
    logMissingDevices (engine);
}

AppModel::~AppModel() = default;
