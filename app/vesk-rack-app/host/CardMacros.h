#pragma once

#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "library/IndexCards.h"

#include <vector>

/** A preset card's macros as the macros of its loaded plug-in, in the card's order. */
std::vector<SlotMacro> macrosFromCard (const vesk::library::BrowserCard& card);
