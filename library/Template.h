#pragma once

#include "core/ParameterDescriptor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesk::library
{
enum class TemplateKind : std::int32_t
{
    Instrument = 0,
    Fx = 1,
    FxChain = 2
};

/** "fx", "fx_chain", or "instrument" for anything else. */
std::string templateKindText (TemplateKind kind);
/** Exactly "fx" or "fx_chain" (case-sensitive); every other text is Instrument. */
TemplateKind templateKindFromText (const std::string& text);

/** The plug-in a template is for. */
struct TemplateIdentity
{
    std::string format;
    std::string vendor;
    std::string name;
    std::string unique_id;
    std::string version;
};

struct SemanticMetadata
{
    std::string category;
    std::string subcategory;
    std::vector<std::string> tags;
    std::vector<std::string> character;
};

/** Ties one plug-in parameter to a named concept. */
struct NormalizationMapping
{
    std::string concept;
    std::string source_param_id;
    std::string source_param_name;
    float confidence = 1.0f;
};

/** One control of a page; the descriptor's fields sit inline in the encoder's JSON object. */
struct Encoder
{
    std::int32_t index = 0;
    std::int32_t member_index = -1; // -1: none; only 0 and above are written
    vesk::core::ParameterDescriptor descriptor;
};

struct ControlPage
{
    std::string name;
    std::string short_name;
    std::vector<Encoder> encoders;
};

struct MacroTarget
{
    std::string param_id;
    float depth = 1.0f;
};

struct TemplateMacro
{
    std::string name;
    std::vector<MacroTarget> targets;
};

struct ControlMapping
{
    std::vector<ControlPage> voice_pages;
    std::vector<ControlPage> fx_pages;
    std::vector<ControlPage> chain_pages;
    std::vector<TemplateMacro> macros;
};

struct PerformanceHints
{
    std::vector<std::string> favorites;
    std::vector<std::string> suggested_plock_lanes;
};

struct TemplateProvenance
{
    std::string source = "manual";
    std::string source_version;
    std::string imported_at;
    float confidence = 1.0f;
};

/** One effect of a chain template. */
struct ChainMember
{
    TemplateIdentity identity;
    std::string template_ref;
};

/** The control map of one plug-in or effect chain, as stored in one file of the templates folder. */
struct Template
{
    std::string template_id;
    TemplateKind kind = TemplateKind::Instrument;
    std::string public_name;
    TemplateIdentity identity;
    std::string raw_source; // the source document as compact JSON text, or "" for none
    SemanticMetadata semantic_metadata;
    std::vector<NormalizationMapping> normalization;
    ControlMapping control_mapping;
    PerformanceHints performance_hints;
    TemplateProvenance provenance;
    std::vector<ChainMember> chain;
    /** Top-level members of the file that this program does not know, written back unchanged. */
    std::map<std::string, nlohmann::json> extras;
};
} // namespace vesk::library
