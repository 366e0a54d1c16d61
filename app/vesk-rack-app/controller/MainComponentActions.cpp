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

void MainComponent::newSet() { logNotThereYet ("New set"); }
void MainComponent::doLoad() { logNotThereYet ("Load set"); }
void MainComponent::doSave() { logNotThereYet ("Save set"); }
void MainComponent::doSaveAs() { logNotThereYet ("Save set as"); }
void MainComponent::loadSet (const juce::File&) { logNotThereYet ("Loading a saved set"); }

