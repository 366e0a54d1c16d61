#include "core/ProjectFile.h"

#include "core/FileIo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vesk::core
{
namespace
{
using nlohmann::json;

constexpr std::array<const char*, 9> knownTopLevelKeys {
    "schema_version", "project_id", "origin", "paired_vesk_project_id", "name",
    "selected_track", "tracks", "scenes", "plock_lanes",
};

bool isKnownTopLevelKey (const std::string& key)
{
    for (const auto* known : knownTopLevelKeys)
        if (key == known)
            return true;
    return false;
}

json textOrNull (const std::string& text)
{
    return text.empty() ? json (nullptr) : json (text);
}

/** Reads `key` as a string when it is present and not null; leaves `target` alone otherwise. */
void readOptionalText (const json& object, const char* key, std::string& target)
{
    const auto it = object.find (key);
    if (it != object.end() && ! it->is_null())
        target = it->get<std::string>();
}

std::string folderText (const std::filesystem::path& setDir)
{
    return setDir.u8string();
}

/** Reads `key` as an integer that a range test follows. A 32-bit read would wrap 4294967297 round
    to 1 and let an out-of-range index, selection or schema version through. Fractions are cut as
    the JSON library cuts them, after clamping, since casting a huge double is undefined. A missing
    key gives `fallback`; a non-object or a value of the wrong type throws the library's type error. */
std::int64_t readInteger (const json& object, const char* key, std::int64_t fallback)
{
    if (! object.is_object() || ! object.contains (key))
        return object.value (key, fallback);

    const auto& value = object.at (key);
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();

    if (value.is_number_unsigned())
        return static_cast<std::int64_t> (std::min<std::uint64_t> (value.get<std::uint64_t>(), highest));

    if (value.is_number_float())
    {
        const double number = value.get<double>();
        if (number <= static_cast<double> (lowest))
            return lowest;
        if (number >= static_cast<double> (highest))
            return highest;
        return static_cast<std::int64_t> (number);
    }

    return value.get<std::int64_t>();
}

bool isTrackIndex (std::int64_t index)
{
    return index >= 0 && index < kTrackCount;
}
} // namespace

std::string generateProjectId()
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";

    for (auto& c : id)
    {
        if (c == 'x')
            c = hexDigits[(static_cast<std::uint32_t> (random()) >> 28) & 0xfu];
        else if (c == 'y')
            c = hexDigits[8 + ((static_cast<std::uint32_t> (random()) >> 30) & 0x3u)];
    }

    return id;
}

json slotToJson (const Slot& slot)
{
    // JSON has no infinity or NaN: the dump would write null, which the reader refuses, and the
    // whole set would no longer load. Such a value (a misbehaving plug-in's read-back) is left out.
    json parameters = json::object();
    for (const auto& [id, value] : slot.parameters)
        if (std::isfinite (value))
            parameters[id] = static_cast<double> (value);

    json identity = nullptr;
    if (! slot.identity.path.empty())
        identity = json { { "format", slot.identity.format }, { "path", slot.identity.path } };

    return json {
        { "bypassed", slot.bypassed },
        { "identity", identity },
        { "input_channel_base", slot.input_channel_base },
        { "input_device", textOrNull (slot.input_device) },
        { "kind", slotKindName (slot.kind) },
        { "name", slot.name },
        { "parameters", parameters },
        { "preset_name", textOrNull (slot.preset_name) },
        { "state_ref", textOrNull (slot.state_ref) },
        { "target_type", targetTypeName (slot.target_type) },
        { "template_ref", textOrNull (slot.template_ref) },
    };
}

Slot slotFromJson (const json& object, SlotKind kind)
{
    // The kind comes from the slot's place in the track, never from the file's "kind".
    Slot slot;
    slot.kind = kind;
    slot.name = object.value ("name", std::string());
    readOptionalText (object, "preset_name", slot.preset_name);
    slot.target_type = parseTargetType (object.value ("target_type", std::string ("Empty")));
    readOptionalText (object, "template_ref", slot.template_ref);

    if (const auto it = object.find ("identity"); it != object.end() && it->is_object())
    {
        slot.identity.format = it->value ("format", std::string());
        slot.identity.path = it->value ("path", std::string());
    }

    readOptionalText (object, "state_ref", slot.state_ref);

    if (const auto it = object.find ("parameters"); it != object.end() && it->is_object())
        for (const auto& [id, value] : it->items())
            slot.parameters[id] = value.get<float>(); // numbers and booleans; anything else is type error 302

    slot.bypassed = object.value ("bypassed", false);
    readOptionalText (object, "input_device", slot.input_device);

    // Live inputs are stereo pairs starting on an even channel; anything else means no input.
    slot.input_channel_base = object.value ("input_channel_base", -1);
    if (slot.input_channel_base >= 0 && slot.input_channel_base % 2 != 0)
        slot.input_channel_base = -1;

    return slot;
}

json trackToJson (const Track& track)
{
    json chain = json::array();
    for (const auto& slot : track.fx)
        chain.push_back (slotToJson (slot));

    return json {
        { "fx", chain },
        { "index", track.index },
        { "muted", track.muted },
        { "name", track.name },
        { "selected_page", track.selected_page },
        { "selected_slot", { { "fx_index", track.selected_slot.fx_index }, { "kind", slotKindName (track.selected_slot.kind) } } },
        { "soloed", track.soloed },
        { "voice", track.voice ? slotToJson (*track.voice) : json (nullptr) },
    };
}

void trackFromJson (const json& object, Track& track)
{
    track.name = object.value ("name", std::string());

    if (const auto it = object.find ("voice"); it != object.end() && ! it->is_null())
        track.voice = slotFromJson (*it, SlotKind::Voice);

    if (const auto it = object.find ("fx"); it != object.end() && it->is_array())
        for (const auto& element : *it)
            track.fx.push_back (slotFromJson (element, SlotKind::Fx));

    if (const auto it = object.find ("selected_slot"); it != object.end())
    {
        if (parseSlotKind (it->value ("kind", std::string ("Voice"))) == SlotKind::Fx)
        {
            // Applied only when it names an effect of the chain just read; else the selection stays.
            const auto fxIndex = readInteger (*it, "fx_index", 0);
            if (fxIndex >= 0 && static_cast<std::uint64_t> (fxIndex) < track.fx.size())
            {
                track.selected_slot = { SlotKind::Fx, static_cast<std::int32_t> (fxIndex) };
                track.selected_page = 0;
            }
        }
        else
        {
            track.selected_slot = { SlotKind::Voice, 0 };
            track.selected_page = 0;
        }
    }

    // Read after the selection so that the stored page wins over the one a selection resets.
    track.selected_page = object.value ("selected_page", 0);
    track.muted = object.value ("muted", false);
    track.soloed = object.value ("soloed", false);
}

void migrateProjectJson (json& doc)
{
    const auto version = readInteger (doc, "schema_version", 0);

    if (version > kProjectSchemaVersion)
        throw std::runtime_error ("project schema_version " + std::to_string (version) + " is newer than supported ("
                                  + std::to_string (kProjectSchemaVersion) + ")");

    if (version < 1)
    {
        if (! doc.contains ("scenes"))
            doc["scenes"] = json::array();
        if (! doc.contains ("plock_lanes"))
            doc["plock_lanes"] = json::array();

        // Whatever "tracks" holds is walked, as the JSON library walks it: an object's members, and a
        // lone number or text as its own single element, which then fails like any element that
        // cannot take a key. A null element becomes an object; a null "tracks" has no elements.
        if (auto it = doc.find ("tracks"); it != doc.end())
            for (auto& element : *it)
                if (! element.contains ("selected_page"))
                    element["selected_page"] = 0;
    }

    doc["schema_version"] = kProjectSchemaVersion;
}

void saveProject (const Project& project, const std::filesystem::path& setDir)
{
    json doc = {
        { "schema_version", kProjectSchemaVersion },
        { "project_id", project.project_id },
        { "origin", project.origin },
        { "paired_vesk_project_id", textOrNull (project.paired_vesk_project_id) },
        { "name", project.name },
        { "selected_track", project.rack.selected_track },
        { "scenes", json::array() },
        { "plock_lanes", json::array() },
    };

    json tracks = json::array();
    for (const auto& track : project.rack.tracks)
        tracks.push_back (trackToJson (track));
    doc["tracks"] = std::move (tracks);

    for (const auto& [key, value] : project.extras)
        doc[key] = value;

    // The whole text exists before anything on disk changes: a dump error (a name that is not
    // valid UTF-8) must not cost the user the set that was saved before.
    const auto text = jsonFileText (doc);

    for (const auto* sub : { "plugin-states", "thumbnails", "templates" })
        std::filesystem::create_directories (setDir / sub);

    try
    {
        writeFileAtomically (setDir / "project.json", text);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error ("cannot write project.json in " + folderText (setDir));
    }
}

Project loadProject (const std::filesystem::path& setDir)
{
    const auto file = setDir / "project.json";

    // A folder or a FIFO in its place must fail here rather than hang or read garbage.
    if (! isRegularFile (file))
        throw std::runtime_error ("no project.json in " + folderText (setDir));

    std::ifstream stream (file, std::ios::binary);
    if (! stream)
        throw std::runtime_error ("no project.json in " + folderText (setDir));

    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad())
        throw std::runtime_error ("no project.json in " + folderText (setDir));

    // CR LF line ends are white space to the parser, so files written on Windows read the same.
    json doc = json::parse (content.str());
    migrateProjectJson (doc);

    Project project;
    project.project_id = doc.value ("project_id", std::string());
    if (project.project_id.empty())
        project.project_id = generateProjectId();

    project.origin = doc.value ("origin", std::string ("vesk-rack"));
    readOptionalText (doc, "paired_vesk_project_id", project.paired_vesk_project_id);
    project.name = doc.value ("name", std::string ("Untitled"));

    if (const auto it = doc.find ("tracks"); it != doc.end() && it->is_array())
    {
        for (const auto& element : *it)
        {
            // The element's own "index" places it; a later element with the same index overwrites
            // the fields of an earlier one and appends its effects.
            const auto index = readInteger (element, "index", -1);
            if (isTrackIndex (index))
                trackFromJson (element, project.rack.track (static_cast<std::int32_t> (index)));
        }
    }

    const auto selected = readInteger (doc, "selected_track", 0);
    if (isTrackIndex (selected))
        project.rack.setSelectedTrack (static_cast<std::int32_t> (selected));

    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (! isKnownTopLevelKey (it.key()))
            project.extras.emplace (it.key(), std::move (*it));

    return project;
}
} // namespace vesk::core
