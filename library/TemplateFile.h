#pragma once

#include "library/Template.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace vesk::library
{
/** Reads a template file, keeping its unknown top-level members in `extras`. Throws
    std::runtime_error "no template at <path>" when there is no regular file, the JSON library's
    parse and type errors unchanged, and std::runtime_error for a newer schema. */
Template loadTemplate (const std::filesystem::path& file);

/** Writes the template with its `extras`, replacing the file whole or not at all. Throws the JSON
    library's type_error for text that is not valid UTF-8 and std::runtime_error
    "cannot write template <path>" when the file cannot be written. */
void saveTemplate (const Template& templ, const std::filesystem::path& file);

/** The known fields of a template document; `extras` stays empty. */
Template templateFromJson (nlohmann::json document);
/** The template document without `extras`. */
nlohmann::json templateToJson (const Template& templ);

Template templateFromJsonText (const std::string& text);
/** The document dumped with an indent of 2 and no final newline; `extras` are not written. */
std::string templateToJsonText (const Template& templ);

/** Throws std::runtime_error when the document's "schema_version" is newer than 1. */
void checkTemplateSchemaVersion (const nlohmann::json& document);

/** The twelve top-level keys a template document is read from. */
const std::set<std::string>& knownTemplateKeys();
} // namespace vesk::library
