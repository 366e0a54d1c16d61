#pragma once

#include "core/IParameterSink.h"
#include "core/Rack.h"
#include "core/RackCommand.h"

namespace vesk::core
{
/** What a command is applied to; owns neither. The sink may be null. */
struct CommandContext
{
    CommandContext (Rack* rackToChange, IParameterSink* parameterSink) : rack (rackToChange), sink (parameterSink) {}

    Rack* rack;
    IParameterSink* sink;
};

/** Applies one command to the rack and, for SetParameter, tells the sink. Catches nothing: a track
    index outside 0 to 15 throws std::out_of_range before anything changes. */
void applyCommand (CommandContext& ctx, const RackCommand& cmd);
} // namespace vesk::core
