#pragma once

#include "core/Project.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vesk::core
{
/** A new version-4 UUID text of 36 lower-case characters. */
std::string generateProjectId();

/** Creates the set folder layout and writes "project.json". The whole text is built before any file
    is touched and replaces the old file atomically, so a failed save leaves the previous one whole. */
void saveProject (const Project& project, const std::filesystem::path& setDir);

/** Reads and migrates setDir/"project.json" into a new Project. Throws std::runtime_error
    "no project.json in <folder>" when there is no readable file, JSON errors for malformed content. */
Project loadProject (const std::filesystem::path& setDir);

/** Brings a parsed document up to kProjectSchemaVersion, or throws std::runtime_error for a newer one. */
void migrateProjectJson (nlohmann::json& doc);

nlohmann::json trackToJson (const Track& track);
void trackFromJson (const nlohmann::json& json, Track& track);
nlohmann::json slotToJson (const Slot& slot);
Slot slotFromJson (const nlohmann::json& json, SlotKind kind);
} // namespace vesk::core
