#pragma once

#include "core/Rack.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace vesk::core
{
inline constexpr int kProjectSchemaVersion = 1; // written, and the highest one accepted

/** The set's own fields beside its rack. */
struct ProjectBase
{
    std::string name = "Untitled set";
    std::string project_id; // version-4 UUID text
    std::string origin = "vesk-rack";
    std::string paired_vesk_project_id; // read and written back, never set here
    Rack rack;
};

/** A set document. `extras` holds the top-level keys of a loaded "project.json" that this program
    does not know, so a save writes them back unchanged. */
struct Project : ProjectBase
{
    std::map<std::string, nlohmann::json> extras;
};
} // namespace vesk::core
