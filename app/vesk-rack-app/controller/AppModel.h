#pragma once

#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "core/CommandReducer.h"
#include "core/Project.h"

/** The one model of the running program: the open set, the loaded plug-ins, the command context over
    the set's rack and the running audio engine. Built in member order and torn down in reverse, so the
    engine stops calling into the plug-ins before the host releases them. Message thread only. */
struct AppModel
{
    /** Gives the project a fresh id and starts the engine; a device that fails to open is logged and
        the program runs on without sound. */
    AppModel();
    ~AppModel();

    vesk::core::Project project;
    JucePluginHost host;
    // Points into `project`: a new or loaded set is move-assigned into that same member, never replaced.
    vesk::core::CommandContext commands;
    JuceAudioEngine engine;

private:
    JUCE_DECLARE_NON_COPYABLE (AppModel)
};
