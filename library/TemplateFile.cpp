/*
 * Reads and writes template files as JSON documents. templateFromJson checks schema_version first,
 * then reads each known top-level member into a Template through the recordjson readers. Each
 * section reader fills only what is present, so absent members keep the struct's defaults.
 * templateToJson builds the reverse document, writing every section and schema_version 1.
 * loadTemplate copies every unknown top-level key into extras, and saveTemplate lays extras over
 * the built document, so members this code does not know survive a load and save.
 */
#include "library/TemplateFile.h"

#include "library/JsonFileAccess.h"
#include "library/RecordJson.h"

#include <stdexcept>

namespace vesk::library
{
using nlohmann::json;
using namespace recordjson;

namespace
{
TemplateIdentity readIdentity (const json& object)
{
    TemplateIdentity identity;
    // readString with no default gives "" for an absent key. It raises the library's type_error
    // when the value is not an object or the member is not a string.
    identity.format = readString (object, "format");
    identity.vendor = readString (object, "vendor");
    identity.name = readString (object, "name");
    identity.unique_id = readString (object, "unique_id");
    identity.version = readString (object, "version");
    return identity;
}

SemanticMetadata readSemanticMetadata (const json& object)
{
    SemanticMetadata metadata;
    metadata.category = readString (object, "category");
    metadata.subcategory = readString (object, "subcategory");
    // An absent list reads as empty.
    metadata.tags = readStringList (object, "tags");
    metadata.character = readStringList (object, "character");
    return metadata;
}

std::vector<NormalizationMapping> readNormalization (const json& value)
{
    std::vector<NormalizationMapping> mappings;
    // A normalization value that is not an object, or that has no mappings member, gives no
    // mappings rather than an error.
    if (! value.is_object() || ! value.contains ("mappings"))
        return mappings;

    // Walked the way the JSON library iterates: an array's elements, an object's values, a lone value once.
    for (const auto& element : value.at ("mappings"))
    {
        NormalizationMapping mapping;
        mapping.concept = readString (element, "concept");
        // Confidence defaults to 1. The source ids use readOptionalString so that the nulls
        // templateToJson writes for empty ids read back as "".
        mapping.confidence = readFloat (element, "confidence", 1.0f);
        mapping.source_param_id = readOptionalString (element, "source_param_id");
        mapping.source_param_name = readOptionalString (element, "source_param_name");
        mappings.push_back (std::move (mapping));
    }
    return mappings;
}

Encoder readEncoder (const json& object)
{
    Encoder encoder;
    encoder.index = readInt (object, "index", 0);
    // -1 marks no member. encoderToJson leaves the key out in that case, so reading the file back
    // gives -1 again.
    encoder.member_index = readInt (object, "member_index", -1);

    auto& d = encoder.descriptor;
    d.param_id = readString (object, "param_id");
    d.short_name = readString (object, "short_name");
    d.display_name = readString (object, "display_name");
    // These fallbacks (0, 1 and 0) match the ones finiteNumber gets when writing, so a NaN written
    // out reads back as the same value an absent key gives.
    d.min = readFloat (object, "min", 0.0f);
    d.max = readFloat (object, "max", 1.0f);
    d.default_value = readFloat (object, "default", 0.0f);
    d.unit = readString (object, "unit");
    d.curve = readString (object, "curve", "linear");
    d.automatable = readBool (object, "automatable", true);
    d.lockable = readBool (object, "lockable", true);
    return encoder;
}

std::vector<ControlPage> readPages (const json& value)
{
    std::vector<ControlPage> pages;
    // A non-array value gives no pages. Each element must still be an object, because readString
    // raises on anything else.
    if (! value.is_array())
        return pages;

    for (const auto& element : value)
    {
        ControlPage page;
        page.name = readString (element, "name");
        page.short_name = readString (element, "short_name");
        // Encoders are iterated as the library iterates any value: an array's elements, an
        // object's values in key order, or a lone value once.
        if (const auto encoders = element.find ("encoders"); encoders != element.end())
            for (const auto& encoder : *encoders)
                page.encoders.push_back (readEncoder (encoder));
        pages.push_back (std::move (page));
    }
    return pages;
}

std::vector<TemplateMacro> readMacros (const json& value)
{
    std::vector<TemplateMacro> macros;
    // There is no kind check here. Null gives no macros, an object gives its values in key order,
    // and a lone scalar is tried once, where readString raises.
    for (const auto& element : value)
    {
        TemplateMacro macro;
        macro.name = readString (element, "name");
        if (const auto targets = element.find ("targets"); targets != element.end())
            for (const auto& target : *targets)
            {
                MacroTarget macroTarget;
                macroTarget.param_id = readString (target, "param_id");
                macroTarget.depth = readFloat (target, "depth", 1.0f);
                macro.targets.push_back (std::move (macroTarget));
            }
        macros.push_back (std::move (macro));
    }
    return macros;
}

ControlMapping readControlMapping (const json& value)
{
    ControlMapping mapping;
    // A control_mapping that is not an object leaves all four lists empty.
    if (! value.is_object())
        return mapping;

    if (const auto found = value.find ("voice_pages"); found != value.end())
        mapping.voice_pages = readPages (*found);
    if (const auto found = value.find ("fx_pages"); found != value.end())
        mapping.fx_pages = readPages (*found);
    if (const auto found = value.find ("chain_pages"); found != value.end())
        mapping.chain_pages = readPages (*found);
    if (const auto found = value.find ("macros"); found != value.end())
        mapping.macros = readMacros (*found);
    return mapping;
}

PerformanceHints readPerformanceHints (const json& object)
{
    PerformanceHints hints;
    hints.favorites = readStringList (object, "favorites");
    hints.suggested_plock_lanes = readStringList (object, "suggested_plock_lanes");
    return hints;
}

TemplateProvenance readProvenance (const json& object)
{
    TemplateProvenance provenance;
    // Source defaults to "manual", the same default the struct has.
    provenance.source = readString (object, "source", "manual");
    provenance.confidence = readFloat (object, "confidence", 1.0f);
    provenance.source_version = readOptionalString (object, "source_version");
    provenance.imported_at = readOptionalString (object, "imported_at");
    return provenance;
}

std::vector<ChainMember> readChain (const json& value)
{
    std::vector<ChainMember> chain;
    if (! value.is_array())
        return chain;

    for (const auto& element : value)
    {
        ChainMember member;
        // A chain element that is not an object still yields a member with empty identity and
        // reference, so the positions of the other members are kept.
        if (element.is_object())
        {
            if (const auto identity = element.find ("identity"); identity != element.end())
                member.identity = readIdentity (*identity);
            member.template_ref = readOptionalString (element, "template_ref");
        }
        chain.push_back (std::move (member));
    }
    return chain;
}

json identityToJson (const TemplateIdentity& identity)
{
    // Keys are listed in byte order, the order in which the library's object holds them.
    return { { "format", identity.format },
             { "name", identity.name },
             { "unique_id", identity.unique_id },
             { "vendor", identity.vendor },
             { "version", identity.version } };
}

json encoderToJson (const Encoder& encoder)
{
    const auto& d = encoder.descriptor;
    json object = { { "automatable", d.automatable },
                    { "curve", d.curve },
                    { "default", finiteNumber (d.default_value, 0.0f) },
                    { "display_name", d.display_name },
                    { "index", encoder.index },
                    { "lockable", d.lockable },
                    { "max", finiteNumber (d.max, 1.0f) },
                    { "min", finiteNumber (d.min, 0.0f) },
                    { "param_id", d.param_id },
                    { "short_name", d.short_name },
                    { "unit", d.unit } };
    // Only an index of 0 or above is written, because readEncoder's default of -1 already stands
    // for none.
    if (encoder.member_index >= 0)
        object["member_index"] = encoder.member_index;
    return object;
}

json pagesToJson (const std::vector<ControlPage>& pages)
{
    auto array = json::array();
    for (const auto& page : pages)
    {
        auto encoders = json::array();
        for (const auto& encoder : page.encoders)
            encoders.push_back (encoderToJson (encoder));
        array.push_back ({ { "encoders", std::move (encoders) }, { "name", page.name }, { "short_name", page.short_name } });
    }
    return array;
}

json macrosToJson (const std::vector<TemplateMacro>& macros)
{
    auto array = json::array();
    for (const auto& macro : macros)
    {
        auto targets = json::array();
        for (const auto& target : macro.targets)
            targets.push_back ({ { "depth", finiteNumber (target.depth, 1.0f) }, { "param_id", target.param_id } });
        array.push_back ({ { "name", macro.name }, { "targets", std::move (targets) } });
    }
    return array;
}

/** The stored text back as JSON: the value it parses to, or the text itself as a string. */
json rawSourceToJson (const std::string& text)
{
    // Empty text writes null, which templateFromJson skips, so the text reads back as "".
    if (text.empty())
        return nullptr;
    // With no callback and exceptions off, parse returns a discarded value instead of throwing.
    // Text that does not parse is then written as a JSON string.
    auto parsed = json::parse (text, nullptr, false);
    if (parsed.is_discarded())
        return text;
    return parsed;
}
} // namespace

const std::set<std::string>& knownTemplateKeys()
{
    // These are the top-level keys that templateFromJson reads or templateToJson writes; any other
    // key in a loaded file goes to extras.
    static const std::set<std::string> keys { "schema_version", "template_id", "kind",
                                              "public_name", "identity", "raw_source",
                                              "semantic_metadata", "normalization", "control_mapping",
                                              "performance_hints", "provenance", "chain" };
    return keys;
}

void checkTemplateSchemaVersion (const json& document)
{
    const auto version = readInt (document, "schema_version", 0);
    // An absent version gives 0, so such files load, and only a version above 1 is refused. For
    // example, 2 throws, while 1.9 truncates to 1 and loads.
    if (version > 1)
        throw std::runtime_error ("template schema_version " + std::to_string (version) + " is newer than supported");
}

Template templateFromJson (json document)
{
    // The version is checked before any member is read, so a newer file fails with this message
    // rather than with a type error from a member whose shape changed.
    checkTemplateSchemaVersion (document);

    Template templ;
    templ.template_id = readString (document, "template_id");
    // Any kind text other than "fx" or "fx_chain" reads as Instrument.
    templ.kind = templateKindFromText (readString (document, "kind", "instrument"));
    templ.public_name = readString (document, "public_name");

    if (const auto found = document.find ("identity"); found != document.end())
        templ.identity = readIdentity (*found);
    // raw_source is kept as compact text of whatever JSON value it holds, and a null counts as
    // none.
    if (const auto found = document.find ("raw_source"); found != document.end() && ! found->is_null())
        templ.raw_source = found->dump();
    if (const auto found = document.find ("semantic_metadata"); found != document.end())
        templ.semantic_metadata = readSemanticMetadata (*found);
    if (const auto found = document.find ("normalization"); found != document.end())
        templ.normalization = readNormalization (*found);
    if (const auto found = document.find ("control_mapping"); found != document.end())
        templ.control_mapping = readControlMapping (*found);
    if (const auto found = document.find ("performance_hints"); found != document.end())
        templ.performance_hints = readPerformanceHints (*found);
    if (const auto found = document.find ("provenance"); found != document.end())
        templ.provenance = readProvenance (*found);
    if (const auto found = document.find ("chain"); found != document.end())
        templ.chain = readChain (*found);

    return templ;
}

json templateToJson (const Template& templ)
{
    auto document = json::object();

    // chain is written for every FxChain template, even an empty one, and for any other kind only
    // when it has members.
    if (templ.kind == TemplateKind::FxChain || ! templ.chain.empty())
    {
        auto chain = json::array();
        for (const auto& member : templ.chain)
            chain.push_back ({ { "identity", identityToJson (member.identity) },
                               { "template_ref", stringOrNull (member.template_ref) } });
        document["chain"] = std::move (chain);
    }

    const auto& cm = templ.control_mapping;
    document["control_mapping"] = { { "chain_pages", pagesToJson (cm.chain_pages) },
                                    { "fx_pages", pagesToJson (cm.fx_pages) },
                                    { "macros", macrosToJson (cm.macros) },
                                    { "voice_pages", pagesToJson (cm.voice_pages) } };

    document["identity"] = identityToJson (templ.identity);
    document["kind"] = templateKindText (templ.kind);

    auto mappings = json::array();
    for (const auto& m : templ.normalization)
        mappings.push_back ({ { "concept", m.concept },
                              { "confidence", finiteNumber (m.confidence, 1.0f) },
                              { "source_param_id", stringOrNull (m.source_param_id) },
                              { "source_param_name", stringOrNull (m.source_param_name) } });
    // Mappings always go inside a normalization object, the shape readNormalization looks for.
    document["normalization"] = { { "mappings", std::move (mappings) } };

    document["performance_hints"] = { { "favorites", stringArray (templ.performance_hints.favorites) },
                                      { "suggested_plock_lanes", stringArray (templ.performance_hints.suggested_plock_lanes) } };

    const auto& p = templ.provenance;
    document["provenance"] = { { "confidence", finiteNumber (p.confidence, 1.0f) },
                               { "imported_at", stringOrNull (p.imported_at) },
                               { "source", p.source },
                               { "source_version", stringOrNull (p.source_version) } };

    document["public_name"] = templ.public_name;
    document["raw_source"] = rawSourceToJson (templ.raw_source);
    // The version is always 1, the newest one checkTemplateSchemaVersion accepts.
    document["schema_version"] = 1;

    const auto& sm = templ.semantic_metadata;
    document["semantic_metadata"] = { { "category", sm.category },
                                      { "character", stringArray (sm.character) },
                                      { "subcategory", sm.subcategory },
                                      { "tags", stringArray (sm.tags) } };

    document["template_id"] = templ.template_id;
    return document;
}

Template templateFromJsonText (const std::string& text)
{
    // Malformed text makes json::parse throw the library's parse_error before any member is read.
    return templateFromJson (json::parse (text));
}

std::string templateToJsonText (const Template& templ)
{
    // The text is indented by two spaces per level.
    return templateToJson (templ).dump (2);
}

Template loadTemplate (const std::filesystem::path& file)
{
    const auto document = readWholeJsonFile (file);
    // An empty result from readWholeJsonFile becomes this error, which names the path.
    if (! document)
        throw std::runtime_error ("no template at " + file.string());

    // templateFromJson takes its document by value, so it works on a copy and *document stays
    // whole for the extras pass below.
    auto templ = templateFromJson (*document);
    for (const auto& [key, value] : document->items())
        if (knownTemplateKeys().count (key) == 0)
            templ.extras.emplace (key, value);
    return templ;
}

void saveTemplate (const Template& templ, const std::filesystem::path& file)
{
    auto document = templateToJson (templ);
    // Extras go in after the known members, so an extras key that is also a known key replaces
    // what templateToJson wrote for it.
    for (const auto& [key, value] : templ.extras)
        document[key] = value;

    // The text is made in full before the file is touched, so a string that cannot be written
    // (not UTF-8) throws and leaves the old file as it was.
    if (! writeJsonValue (file, document))
        throw std::runtime_error ("cannot write template " + file.string());
}
} // namespace vesk::library
