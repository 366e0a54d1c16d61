/*
 * Copies each macro of a preset card into a SlotMacro with its parameter index and label, keeping
 * the card's order.
 */
#include "app/vesk-rack-app/host/CardMacros.h"

std::vector<SlotMacro> macrosFromCard (const vesk::library::BrowserCard& card)
{
    std::vector<SlotMacro> macros;
    macros.reserve (card.macros.size());
    for (const auto& macro : card.macros)
        macros.push_back ({ macro.paramIndex, macro.label });
    return macros;
}
