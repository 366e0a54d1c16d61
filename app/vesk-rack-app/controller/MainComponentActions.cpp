// The controller actions that the set, plug-in load and chain editing features fill in. Each is wired
// to its button, key or callback already; until its feature lands it only says so in the log.
#include "app/vesk-rack-app/controller/MainComponent.h"

namespace
{
void logNotThereYet (const char* action)
{
    juce::Logger::writeToLog (juce::String ("Vesk Rack: ") + action + " is not there yet");
}
} // namespace

void MainComponent::doLoadPluginFile() { logNotThereYet ("Loading a .vst3 file"); }
void MainComponent::doLoadPluginCard (const vesk::library::PluginCard&, juce::ModifierKeys)
{
    logNotThereYet ("Loading a plugin card");
}
void MainComponent::doLoadPreset (const vesk::library::BrowserCard&, const juce::File&, juce::ModifierKeys)
{
    logNotThereYet ("Loading a preset");
}
