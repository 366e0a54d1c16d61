/*
 * These tests cover the project file layer. saveProject writes a set folder with project.json and
 * three sub-folders, and loadProject reads it back into a Project. slotToJson and slotFromJson
 * convert one slot, migrateProjectJson brings older documents up to schema version 1, and
 * generateProjectId makes new ids. The SetFolder fixture gives each test its own temporary set
 * folder. loadText writes a given text as project.json and loads it, so read rules can be tried on
 * hand-written JSON. richProject fills every field with awkward values and expectSameProject
 * compares field by field, so round trips are checked exactly, while failure tests check the
 * exception and that the old file stays byte for byte.
 */
#include "core/ProjectFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::core;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
std::string readFile (const fs::path& file)
{
    // Binary mode keeps carriage returns and bytes as written, which the byte-exact comparisons
    // rely on.
    std::ifstream stream (file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFile (const fs::path& file, const std::string& text)
{
    std::ofstream stream (file, std::ios::binary);
    stream << text;
}

/** A scratch set folder per test, removed afterwards even when a test made it read-only. */
struct SetFolder : testing::Test
{
    SetFolder()
    {
        // The process id plus a counter shared by all fixtures keeps the folders of different
        // tests and runs apart.
        static std::atomic<int> counter { 0 };
        root = fs::temp_directory_path()
               / ("vesk-project-file-" + std::to_string (::getpid()) + "-" + std::to_string (counter++));
        set = root / "My Set.veskrack";
        fs::create_directories (set);
    }

    ~SetFolder() override
    {
        std::error_code ignored;
        // The owner's rights are added back first, because one test makes the set read-only, and
        // remove_all could not empty it otherwise.
        fs::permissions (set, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all (root, ignored);
    }

    // Loading goes through the real file path, so the read rules tested here are those of
    // loadProject itself.
    Project loadText (const std::string& text)
    {
        writeFile (set / "project.json", text);
        return loadProject (set);
    }

    fs::path root;
    fs::path set;
};

// The exact text of an untouched track at the given index. It is indented as it sits in the tracks
// array of a two-space dump with sorted keys.
std::string freshTrackText (int index)
{
    return "    {\n"
           "      \"fx\": [],\n"
           "      \"index\": " + std::to_string (index) + ",\n"
           "      \"muted\": false,\n"
           "      \"name\": \"\",\n"
           "      \"selected_page\": 0,\n"
           "      \"selected_slot\": {\n"
           "        \"fx_index\": 0,\n"
           "        \"kind\": \"Voice\"\n"
           "      },\n"
           "      \"soloed\": false,\n"
           "      \"voice\": null\n"
           "    }";
}

// Runs the call and returns the message of the given exception type, or "no exception". Other
// exception types pass through to the test.
template <class Exception>
std::string whatOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    return "no exception";
}

/** A project touching every field, with texts the file must keep exactly. */
Project richProject()
{
    Project project;
    project.name = u8"Grüße – live";
    project.project_id = "0b0e6c1e-1f57-4a55-9d7e-6c7d7b8f3a21";
    project.origin = "elsewhere";
    project.paired_vesk_project_id = "paired-1";
    project.rack.setSelectedTrack (3);

    auto& track = project.rack.track (3);
    track.name = "Lead";
    track.muted = true;
    track.soloed = true;
    Slot voice;
    voice.name = "Test Synth";
    voice.target_type = TargetType::VstInstrument;
    voice.parameters = { { "p0", 0.35f }, { "p9", 1.0f } };
    voice.template_ref = "../templates/odd name.json";
    // The identity path holds non-ASCII letters, a backslash and a parent step, all to be kept as
    // plain text.
    voice.identity = { "vst3", u8"/usr/lib/vst3/Sÿnth \\ weird/../Test Synth.vst3" };
    voice.state_ref = "../../outside.vststate";
    voice.preset_name = "Init";
    track.voice = voice;
    for (int i = 0; i < 3; ++i)
    {
        Slot fx;
        fx.kind = SlotKind::Fx;
        fx.name = "Fx " + std::to_string (i);
        fx.target_type = i == 2 ? TargetType::SceneLane : TargetType::VstFx;
        fx.bypassed = i == 1;
        // Only effect 0 gets an input; the others have an empty device and a base of -1.
        fx.input_device = i == 0 ? "Scarlett 2i2" : "";
        fx.input_channel_base = i == 0 ? 2 : -1;
        track.fx.push_back (fx);
    }
    track.selected_slot = { SlotKind::Fx, 2 };
    track.selected_page = 5;

    // Track 15, the last one in range, gets an empty voice, so the end of the track range is
    // written and read too.
    project.rack.track (15).voice = Slot {};
    // An unknown top-level key kept in extras holds a nested array of a number, a text and a null.
    project.extras["custom"] = json { { "list", { 1, "two", nullptr } } };
    return project;
}

// Compares every slot field one by one, so a field lost in the round trip names itself in the
// failure.
void expectSameSlot (const Slot& a, const Slot& b)
{
    EXPECT_EQ (a.kind, b.kind);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.target_type, b.target_type);
    EXPECT_EQ (a.parameters, b.parameters);
    EXPECT_EQ (a.template_ref, b.template_ref);
    EXPECT_EQ (a.identity.format, b.identity.format);
    EXPECT_EQ (a.identity.path, b.identity.path);
    EXPECT_EQ (a.state_ref, b.state_ref);
    EXPECT_EQ (a.bypassed, b.bypassed);
    EXPECT_EQ (a.preset_name, b.preset_name);
    EXPECT_EQ (a.input_device, b.input_device);
    EXPECT_EQ (a.input_channel_base, b.input_channel_base);
}

void expectSameProject (const Project& a, const Project& b)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.project_id, b.project_id);
    EXPECT_EQ (a.origin, b.origin);
    EXPECT_EQ (a.paired_vesk_project_id, b.paired_vesk_project_id);
    EXPECT_EQ (a.extras, b.extras);
    EXPECT_EQ (a.rack.selected_track, b.rack.selected_track);
    for (int i = 0; i < kTrackCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto& ta = a.rack.track (i);
        const auto& tb = b.rack.track (i);
        EXPECT_EQ (ta.index, tb.index);
        EXPECT_EQ (ta.name, tb.name);
        EXPECT_EQ (ta.selected_slot, tb.selected_slot);
        EXPECT_EQ (ta.selected_page, tb.selected_page);
        EXPECT_EQ (ta.muted, tb.muted);
        EXPECT_EQ (ta.soloed, tb.soloed);
        // ASSERT here stops the track before a missing voice would be dereferenced or effects
        // indexed past the end.
        ASSERT_EQ (ta.voice.has_value(), tb.voice.has_value());
        if (ta.voice)
            expectSameSlot (*ta.voice, *tb.voice);
        ASSERT_EQ (ta.fx.size(), tb.fx.size());
        for (std::size_t f = 0; f < ta.fx.size(); ++f)
            expectSameSlot (ta.fx[f], tb.fx[f]);
    }
}
} // namespace

TEST_F (SetFolder, FreshProjectIsWrittenExactly)
{
    Project project;
    project.project_id = "3f2b8c1a-9d4e-4f6a-8b2c-1d0e9f8a7b6c";
    // In a fresh project, keys are sorted, the empty paired id is null, scenes and plock_lanes are
    // empty arrays, and schema_version is 1. Every track is written in full with an empty name and
    // a null voice.
    saveProject (project, set);

    std::string expected = "{\n"
                           "  \"name\": \"Untitled set\",\n"
                           "  \"origin\": \"vesk-rack\",\n"
                           "  \"paired_vesk_project_id\": null,\n"
                           "  \"plock_lanes\": [],\n"
                           "  \"project_id\": \"3f2b8c1a-9d4e-4f6a-8b2c-1d0e9f8a7b6c\",\n"
                           "  \"scenes\": [],\n"
                           "  \"schema_version\": 1,\n"
                           "  \"selected_track\": 0,\n"
                           "  \"tracks\": [\n";
    for (int i = 0; i < kTrackCount; ++i)
        expected += freshTrackText (i) + (i < kTrackCount - 1 ? ",\n" : "\n");
    expected += "  ]\n}\n";

    EXPECT_EQ (readFile (set / "project.json"), expected);
    // Saving also creates the three sub-folders of the set.
    for (const char* sub : { "plugin-states", "thumbnails", "templates" })
        EXPECT_TRUE (fs::is_directory (set / sub)) << sub;

    // Unlike the paired id, an empty project id is written as a text, not as null.
    saveProject (Project {}, set);
    EXPECT_EQ (json::parse (readFile (set / "project.json")).at ("project_id"), json (""));
}

TEST_F (SetFolder, SlotIsWrittenWithNullsForEmptyTextsAndShortestFloats)
{
    Slot slot;
    slot.kind = SlotKind::Fx;
    slot.name = u8"Réverb";
    slot.target_type = TargetType::VstFx;
    // The float 0.35f widened to double prints as 0.3499999940395355, while whole values keep a
    // trailing .0.
    slot.parameters = { { "p0", 0.35f }, { "p1", 1.0f }, { "p2", 0.0f } };
    slot.identity.format = "vst3"; // a format without a path is still "no identity"
    slot.input_channel_base = 4;

    const std::string expected = "{\n"
                                 "  \"bypassed\": false,\n"
                                 "  \"identity\": null,\n"
                                 "  \"input_channel_base\": 4,\n"
                                 "  \"input_device\": null,\n"
                                 "  \"kind\": \"Fx\",\n"
                                 "  \"name\": \"" + std::string (u8"Réverb") + "\",\n"
                                 "  \"parameters\": {\n"
                                 "    \"p0\": 0.3499999940395355,\n"
                                 "    \"p1\": 1.0,\n"
                                 "    \"p2\": 0.0\n"
                                 "  },\n"
                                 "  \"preset_name\": null,\n"
                                 "  \"state_ref\": null,\n"
                                 "  \"target_type\": \"VstFx\",\n"
                                 "  \"template_ref\": null\n"
                                 "}";
    // dump(2) gives two-space indents and no final newline. Empty texts and the path-less identity
    // are written as null.
    EXPECT_EQ (slotToJson (slot).dump (2), expected);

    // Reading back turns the null identity into an empty format and path, so the lone "vst3"
    // format is lost. The parameters come back equal to the floats written.
    const auto back = slotFromJson (slotToJson (slot), SlotKind::Fx);
    EXPECT_EQ (back.identity.format, "");
    EXPECT_EQ (back.identity.path, "");
    EXPECT_EQ (back.parameters, slot.parameters);
}

TEST_F (SetFolder, EveryFieldSurvivesSaveAndLoadExactly)
{
    const auto project = richProject();
    saveProject (project, set);
    const auto loaded = loadProject (set);
    expectSameProject (loaded, project);

    // Paths and file names are data here: whether they may be opened is decided where they are opened.
    const auto& voice = *loaded.rack.track (3).voice;
    EXPECT_EQ (voice.state_ref, "../../outside.vststate");
    EXPECT_EQ (voice.template_ref, "../templates/odd name.json");
    EXPECT_EQ (voice.identity.path, u8"/usr/lib/vst3/Sÿnth \\ weird/../Test Synth.vst3");

    // Non-ASCII text is written as UTF-8, not escaped; a second save gives the same bytes.
    const auto firstText = readFile (set / "project.json");
    EXPECT_NE (firstText.find (u8"Grüße – live"), std::string::npos);
    EXPECT_EQ (firstText.find ('\r'), std::string::npos);
    saveProject (loaded, set);
    EXPECT_EQ (readFile (set / "project.json"), firstText);
}

TEST_F (SetFolder, ReadRulesForMissingNullAndOddValues)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::function<void (const Project&)> check;
    };
    // Each case pairs a hand-written document with a check on the loaded project. Missing keys
    // take defaults and nulls in nullable texts read as empty, while odd values follow the rules
    // named in each case.
    const Case cases[] = {
        { "no name reads as Untitled", R"({})",
          [] (const Project& p) {
              // An empty object gives the name Untitled, unlike the "Untitled set" of a new
              // Project, with the default origin and the first track selected.
              EXPECT_EQ (p.name, "Untitled");
              EXPECT_EQ (p.origin, "vesk-rack");
              EXPECT_EQ (p.paired_vesk_project_id, "");
              EXPECT_EQ (p.rack.selected_track, 0);
          } },
        { "nulls in nullable texts read as empty",
          R"({"paired_vesk_project_id": null, "tracks": [{"index": 0, "voice": {"preset_name": null, "state_ref": null,
             "template_ref": null, "input_device": null, "identity": null}}]})",
          [] (const Project& p) {
              // Every nullable text read as null is empty. A voice with no input channel or target
              // type gets -1 and Empty.
              const auto& voice = *p.rack.track (0).voice;
              EXPECT_EQ (voice.preset_name + voice.state_ref + voice.template_ref + voice.input_device, "");
              EXPECT_EQ (voice.identity.path, "");
              EXPECT_EQ (voice.input_channel_base, -1);
              EXPECT_EQ (voice.target_type, TargetType::Empty);
          } },
        { "voice null means no voice", R"({"tracks": [{"index": 1, "voice": null}]})",
          [] (const Project& p) { EXPECT_FALSE (p.rack.track (1).voice.has_value()); } },
        { "selected_track 16", R"({"selected_track": 16})", [] (const Project& p) { EXPECT_EQ (p.rack.selected_track, 0); } },
        { "selected_track -1", R"({"selected_track": -1})", [] (const Project& p) { EXPECT_EQ (p.rack.selected_track, 0); } },
        { "selected_track 15", R"({"selected_track": 15})", [] (const Project& p) { EXPECT_EQ (p.rack.selected_track, 15); } },
        { "track index rule",
          R"({"tracks": [{"index": 16, "name": "a"}, {"index": -1, "name": "b"}, {"name": "c"},
                         {"index": 2, "name": "two"}, {"index": 0, "name": "zero"}, {"index": 9, "name": "nine"}]})",
          [] (const Project& p) {
              // Only indexes inside the rack place a track: 16, -1 and a missing index are
              // dropped. Each track keeps its own index whatever order the entries come in.
              for (int i = 0; i < kTrackCount; ++i)
              {
                  const auto& t = p.rack.track (i);
                  EXPECT_EQ (t.index, i);
                  EXPECT_EQ (t.name, i == 0 ? "zero" : i == 2 ? "two" : i == 9 ? "nine" : "") << i;
              }
          } },
        { "a repeated index overwrites fields and appends effects",
          R"({"tracks": [{"index": 4, "name": "first", "muted": true, "voice": {"name": "v1"}, "fx": [{"name": "a"}]},
                         {"index": 4, "name": "second", "fx": [{"name": "b"}]}]})",
          [] (const Project& p) {
              // The second entry for track 4 overwrites the name and, having no muted key, sets
              // muted back to false. Its missing voice leaves the first voice in place, and its
              // effects are appended after the first ones.
              const auto& t = p.rack.track (4);
              EXPECT_EQ (t.name, "second");
              EXPECT_FALSE (t.muted);
              ASSERT_TRUE (t.voice.has_value());
              EXPECT_EQ (t.voice->name, "v1");
              ASSERT_EQ (t.fx.size(), 2u);
              EXPECT_EQ (t.fx[0].name, "a");
              EXPECT_EQ (t.fx[1].name, "b");
          } },
        { "odd input channels mean no input",
          R"({"tracks": [{"index": 0, "fx": [{"input_channel_base": 3}, {"input_channel_base": 2},
                         {"input_channel_base": -5}, {"input_channel_base": 0}, {"input_channel_base": 1}, {}]}]})",
          [] (const Project& p) {
              // Odd positive bases 3 and 1, and a missing key, read as -1. Even values and
              // negatives pass unchanged, so -5 is kept.
              const int expected[] = { -1, 2, -5, 0, -1, -1 };
              const auto& fx = p.rack.track (0).fx;
              ASSERT_EQ (fx.size(), 6u);
              for (std::size_t i = 0; i < fx.size(); ++i)
                  EXPECT_EQ (fx[i].input_channel_base, expected[i]) << i;
          } },
        { "selection of a missing effect is ignored but the page is read",
          R"({"tracks": [{"index": 0, "fx": [{}, {}], "selected_slot": {"kind": "Fx", "fx_index": 5}, "selected_page": 3}]})",
          [] (const Project& p) {
              // fx_index 5 with only two effects falls back to the voice selection, while
              // selected_page 3 is still read.
              EXPECT_EQ (p.rack.track (0).selected_slot, (SlotRef { SlotKind::Voice, 0 }));
              EXPECT_EQ (p.rack.track (0).selected_page, 3);
          } },
        { "selection of an existing effect",
          R"({"tracks": [{"index": 0, "fx": [{}, {}], "selected_slot": {"kind": "Fx", "fx_index": 1}}]})",
          [] (const Project& p) {
              // A valid effect selection is kept, and the missing page reads as 0.
              EXPECT_EQ (p.rack.track (0).selected_slot, (SlotRef { SlotKind::Fx, 1 }));
              EXPECT_EQ (p.rack.track (0).selected_page, 0);
          } },
        { "lower-case fx selection means the voice",
          R"({"tracks": [{"index": 0, "fx": [{}], "selected_slot": {"kind": "fx", "fx_index": 0}}]})",
          [] (const Project& p) { EXPECT_EQ (p.rack.track (0).selected_slot, (SlotRef { SlotKind::Voice, 0 })); } },
        { "slot kind comes from its place",
          R"({"tracks": [{"index": 0, "voice": {"kind": "Fx"}, "fx": [{"kind": "Voice"}]}]})",
          [] (const Project& p) {
              // A slot's kind is set by where it sits, the voice key or the fx array, and its own
              // kind key is ignored.
              EXPECT_EQ (p.rack.track (0).voice->kind, SlotKind::Voice);
              EXPECT_EQ (p.rack.track (0).fx[0].kind, SlotKind::Fx);
          } },
        { "booleans are parameter values",
          R"({"tracks": [{"index": 0, "voice": {"parameters": {"on": true, "off": false, "half": 0.5, "int": 1}}}]})",
          [] (const Project& p) {
              // Booleans read as 1 and 0, and integers as floats, all stored as float.
              const std::map<std::string, float> expected { { "half", 0.5f }, { "int", 1.0f }, { "off", 0.0f }, { "on", 1.0f } };
              EXPECT_EQ (p.rack.track (0).voice->parameters, expected);
          } },
        { "keys of the wrong container kind are ignored",
          R"({"tracks": [{"index": 0, "fx": {"a": {}}, "voice": {"identity": "x", "parameters": [1]}}]})",
          [] (const Project& p) {
              // Keys holding the wrong container are skipped rather than failing the load: an
              // object for fx, a text for identity, an array for parameters.
              EXPECT_TRUE (p.rack.track (0).fx.empty());
              EXPECT_EQ (p.rack.track (0).voice->identity.path, "");
              EXPECT_TRUE (p.rack.track (0).voice->parameters.empty());
          } },
        { "tracks that is not an array is ignored", R"({"schema_version": 1, "tracks": {"index": 0, "name": "x"}})",
          [] (const Project& p) { EXPECT_EQ (p.rack.track (0).name, ""); } },
        { "a null track of an old file is skipped",
          R"({"tracks": [null, {"index": 3, "name": "t"}]})",
          [] (const Project& p) { EXPECT_EQ (p.rack.track (3).name, "t"); } },
        { "numbers beyond 32 bits do not wrap into range",
          R"({"selected_track": 4294967297, "tracks": [{"index": 4294967298, "name": "wrapped"},
             {"index": -4294967294, "name": "negative"}, {"index": 1e300, "name": "huge"},
             {"index": 18446744073709551615, "name": "unsigned"},
             {"index": 5, "fx": [{}, {}], "selected_slot": {"kind": "Fx", "fx_index": 4294967297}}]})",
          [] (const Project& p) {
              // Indexes that would wrap to 1 or 2 in 32 bits, a 1e300 double and the largest
              // 64-bit unsigned all place no track. An fx_index of 4294967297 does not wrap to 1
              // and select an effect.
              EXPECT_EQ (p.rack.selected_track, 0);
              for (int i = 0; i < kTrackCount; ++i)
                  EXPECT_EQ (p.rack.track (i).name, "") << i;
              EXPECT_EQ (p.rack.track (5).selected_slot, (SlotRef { SlotKind::Voice, 0 }));
          } },
        { "unknown target types read as Empty",
          R"({"tracks": [{"index": 0, "voice": {"target_type": "vstfx"}, "fx": [{"target_type": "Dummy"}]}]})",
          [] (const Project& p) {
              // Target type names match case-sensitively: "vstfx" is unknown and reads as Empty,
              // while Dummy is a known type.
              EXPECT_EQ (p.rack.track (0).voice->target_type, TargetType::Empty);
              EXPECT_EQ (p.rack.track (0).fx[0].target_type, TargetType::Dummy);
          } },
        { "CR LF line ends", "{\r\n  \"name\": \"Windows\",\r\n  \"tracks\": [\r\n    {\"index\": 1, \"name\": \"one\"}\r\n  ]\r\n}\r\n",
          [] (const Project& p) {
              // CR LF line ends parse the same as LF.
              EXPECT_EQ (p.name, "Windows");
              EXPECT_EQ (p.rack.track (1).name, "one");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check (loadText (c.text));
    }
}

TEST_F (SetFolder, MissingOrEmptyProjectIdGetsAFreshOne)
{
    const auto a = loadText (R"({})");
    const auto b = loadText (R"({"project_id": ""})");
    const auto kept = loadText (R"({"project_id": "not-a-uuid"})");
    // A missing or empty id is replaced by a new 36-character id that differs each time. Any other
    // text is kept, even if it is not shaped like a UUID.
    EXPECT_EQ (a.project_id.size(), 36u);
    EXPECT_EQ (b.project_id.size(), 36u);
    EXPECT_NE (a.project_id, b.project_id);
    EXPECT_EQ (kept.project_id, "not-a-uuid");
}

TEST_F (SetFolder, WrongTypesFailTheWholeLoad)
{
    // Each document gives a known key the wrong JSON type, which fails the whole load with
    // type_error. A tracks value of [null] is only accepted without a version, where migration
    // turns the null into an object.
    const char* typeErrors[] = {
        R"([])",
        R"(null)",
        R"({"project_id": null})",
        R"({"name": 5})",
        R"({"selected_track": "1"})",
        R"({"tracks": [5]})",
        R"({"tracks": [{"index": "0"}]})",
        R"({"tracks": [{"index": 0, "muted": "yes"}]})",
        R"({"tracks": [{"index": 0, "selected_slot": null}]})",
        R"({"tracks": [{"index": 0, "voice": 3}]})",
        R"({"tracks": [{"index": 0, "fx": [null]}]})",
        R"({"tracks": [{"index": 0, "voice": {"name": null}}]})",
        R"({"tracks": [{"index": 0, "voice": {"identity": {"path": 1}}}]})",
        R"({"tracks": [{"index": 0, "voice": {"parameters": {"p0": null}}}]})",
        R"({"origin": null})",
        R"({"paired_vesk_project_id": 5})",
        R"({"schema_version": null})",
        R"({"schema_version": "1"})",
        R"({"schema_version": 1, "tracks": [null]})",
        R"({"tracks": {"index": 0}})", // an old file's migration walks whatever "tracks" holds
        R"({"tracks": [{"index": null}]})",
        R"({"tracks": [{"index": 0, "selected_page": null}]})",
        R"({"tracks": [{"index": 0, "selected_slot": {"kind": 1}}]})",
        R"({"tracks": [{"index": 0, "fx": [{}], "selected_slot": {"kind": "Fx", "fx_index": "0"}}]})",
        R"({"tracks": [{"index": 0, "voice": {"target_type": null}}]})",
        R"({"tracks": [{"index": 0, "voice": {"input_channel_base": "2"}}]})",
        R"({"tracks": [{"index": 0, "voice": {"bypassed": null}}]})",
    };
    // Every text must fail with a type error, not with a parse error or a load that skips the key.
    for (const char* text : typeErrors)
        EXPECT_THROW (loadText (text), json::type_error) << text;

    // A parameter given as a numeric text is not converted. The message carries the JSON library's
    // type_error.302 code and wording.
    const auto text = whatOf<json::type_error> (
        [this] { loadText (R"({"tracks": [{"index": 0, "voice": {"parameters": {"p0": "0.5"}}}]})"); });
    EXPECT_NE (text.find ("type_error.302"), std::string::npos) << text;
    EXPECT_NE (text.find ("type must be number, but is string"), std::string::npos) << text;
}

TEST_F (SetFolder, MalformedJsonFailsWithAParseError)
{
    // An empty text, an unclosed object, trailing text, a trailing comment, and text that is not
    // valid UTF-8 each fail to parse.
    for (const char* text : { "", "{", R"({"name": "a"} x)", R"({"name": "a"} // note)", "{\"name\": \"\xff\"}" })
        EXPECT_THROW (loadText (text), json::parse_error) << text;
}

TEST_F (SetFolder, NoReadableProjectFileIsReportedWithTheFolder)
{
    const auto expected = "no project.json in " + set.u8string();
    // Every way of lacking a readable file must give this same message, naming the set folder.
    auto loadFails = [&] { return whatOf<std::runtime_error> ([&] { loadProject (set); }); };

    EXPECT_EQ (loadFails(), expected);

    // A folder named project.json counts as no project file.
    fs::create_directory (set / "project.json");
    EXPECT_EQ (loadFails(), expected);
    fs::remove (set / "project.json");

    // A FIFO must not block the reader waiting for a writer.
    ASSERT_EQ (::mkfifo ((set / "project.json").c_str(), 0600), 0);
    EXPECT_EQ (loadFails(), expected);
    fs::remove (set / "project.json");

    // A set folder that does not exist gives the same message with its own path.
    EXPECT_EQ (whatOf<std::runtime_error> ([&] { loadProject (root / "absent.veskrack"); }),
               "no project.json in " + (root / "absent.veskrack").u8string());
}

TEST_F (SetFolder, UnknownTopLevelKeysSurviveAndKnownOnesAreRewritten)
{
    // The unknown keys zz_later and aaa go to extras. scenes and plock_lanes are known keys, so
    // their content is dropped and they are written back as empty arrays.
    const auto project = loadText (R"({"schema_version": 1, "zz_later": {"deep": [1, {"x": null}, "s"]},
        "aaa": 7, "scenes": [1], "plock_lanes": [{"a": 1}], "name": "Kept"})");
    ASSERT_EQ (project.extras.size(), 2u);
    EXPECT_EQ (project.extras.at ("aaa"), json (7));

    saveProject (project, set);
    const auto text = readFile (set / "project.json");
    const auto doc = json::parse (text);
    EXPECT_EQ (doc.at ("zz_later"), json::parse (R"({"deep": [1, {"x": null}, "s"]})"));
    EXPECT_EQ (doc.at ("aaa"), json (7));
    EXPECT_EQ (doc.at ("scenes"), json::array());
    EXPECT_EQ (doc.at ("plock_lanes"), json::array());

    // Kept keys sit at their sorted places among the known ones.
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back (it.key());
    const std::vector<std::string> expected { "aaa", "name", "origin", "paired_vesk_project_id", "plock_lanes",
                                              "project_id", "scenes", "schema_version", "selected_track", "tracks",
                                              "zz_later" };
    EXPECT_EQ (keys, expected);
    // aaa must come before name in the written text itself, not only in the parsed object, whose
    // keys are always sorted.
    EXPECT_LT (text.find ("\"aaa\""), text.find ("\"name\""));
}

TEST (ProjectMigration, OldDocumentsAreBroughtUpToVersionOne)
{
    struct Case
    {
        const char* what;
        const char* before;
        const char* after;
    };
    // Migration adds empty scenes and plock_lanes when they are missing and sets schema_version to
    // 1. It also turns each null track into an object and gives each track without selected_page a
    // page of 0. Present values, even of an odd kind like plock_lanes {}, are kept, and version 1
    // documents are not touched.
    const Case cases[] = {
        { "missing version", R"({"tracks": [null, {"index": 1}, {"selected_page": 2}]})",
          R"({"plock_lanes": [], "scenes": [], "schema_version": 1,
              "tracks": [{"selected_page": 0}, {"index": 1, "selected_page": 0}, {"selected_page": 2}]})" },
        { "version 0 keeps present lanes", R"({"schema_version": 0, "scenes": [1], "plock_lanes": {}})",
          R"({"plock_lanes": {}, "scenes": [1], "schema_version": 1})" },
        { "negative version", R"({"schema_version": -3})", R"({"plock_lanes": [], "scenes": [], "schema_version": 1})" },
        { "version 1 is left as it is", R"({"schema_version": 1, "tracks": [{}]})",
          R"({"schema_version": 1, "tracks": [{}]})" },
        { "tracks held in an object are walked too", R"({"tracks": {"a": null, "b": {"selected_page": 4}}})",
          R"({"plock_lanes": [], "scenes": [], "schema_version": 1,
              "tracks": {"a": {"selected_page": 0}, "b": {"selected_page": 4}}})" },
        { "null tracks have no elements", R"({"tracks": null})",
          R"({"plock_lanes": [], "scenes": [], "schema_version": 1, "tracks": null})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto doc = json::parse (c.before);
        migrateProjectJson (doc);
        // The whole document is compared, so any extra key added by migration fails the case.
        EXPECT_EQ (doc, json::parse (c.after)) << doc.dump();
    }

    // Track entries that are neither objects nor null, and a tracks value that is a number or a
    // text, make migration throw type_error.
    for (const char* text : { R"({"tracks": [5]})", R"({"tracks": [[]]})", R"({"tracks": 5})", R"({"tracks": "x"})" })
    {
        auto doc = json::parse (text);
        EXPECT_THROW (migrateProjectJson (doc), json::type_error) << text;
    }
}

TEST (ProjectMigration, NewerVersionsAreRefusedUntouched)
{
    // A version above 1 is refused with a message that quotes it in full, together with the
    // supported version.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"schema_version": 2, "tracks": [null]})", "project schema_version 2 is newer than supported (1)" },
        // Too large for 32 bits: must not wrap round to an accepted version.
        { R"({"schema_version": 4294967297})", "project schema_version 4294967297 is newer than supported (1)" },
    };
    for (const auto& [text, expected] : cases)
    {
        auto doc = json::parse (text);
        const auto before = doc;
        EXPECT_EQ (whatOf<std::runtime_error> ([&] { migrateProjectJson (doc); }), expected);
        // A refused document is left exactly as it was.
        EXPECT_EQ (doc, before);
    }
}

TEST_F (SetFolder, VersionZeroFileLoadsAndSavesAsVersionOne)
{
    // A version 0 file loads with nothing in extras, because migration only adds known keys, and
    // saving writes version 1.
    const auto project = loadText (R"({"schema_version": 0, "name": "Old", "tracks": [{"index": 2, "name": "t"}]})");
    EXPECT_EQ (project.rack.track (2).name, "t");
    EXPECT_TRUE (project.extras.empty());
    saveProject (project, set);
    EXPECT_EQ (json::parse (readFile (set / "project.json")).at ("schema_version"), json (1));

    // Loading applies the same refusal and message as migrateProjectJson.
    EXPECT_EQ (whatOf<std::runtime_error> ([this] { loadText (R"({"schema_version": 7})"); }),
               "project schema_version 7 is newer than supported (1)");
}

TEST_F (SetFolder, FailedSaveLeavesThePreviousFileWhole)
{
    saveProject (richProject(), set);
    const auto before = readFile (set / "project.json");

    // The old file must stay byte for byte, and the set may hold only project.json and folders, so
    // no temporary is left.
    auto expectUntouched = [&] {
        EXPECT_EQ (readFile (set / "project.json"), before);
        for (const auto& entry : fs::directory_iterator (set))
            EXPECT_TRUE (entry.path().filename() == "project.json" || entry.is_directory()) << entry.path();
    };

    {
        SCOPED_TRACE ("a name that is not UTF-8 makes the dump throw");
        auto bad = richProject();
        // Bytes that are not valid UTF-8 in a track name make the JSON dump throw type_error
        // before the file is touched.
        bad.rack.track (7).name = "bad \xff\xfe name";
        EXPECT_THROW (saveProject (bad, set), json::type_error);
        expectUntouched();
    }
    {
        SCOPED_TRACE ("a kept key with invalid text");
        auto bad = richProject();
        bad.extras["zzz"] = json ("\xc3");
        EXPECT_THROW (saveProject (bad, set), json::type_error);
        expectUntouched();
    }
    {
        SCOPED_TRACE ("a sub-folder cannot be created");
        // A plain file where the thumbnails folder goes makes folder creation fail with
        // filesystem_error. The old project.json is kept, and then the folder is put back.
        fs::remove_all (set / "thumbnails");
        writeFile (set / "thumbnails", "in the way");
        EXPECT_THROW (saveProject (richProject(), set), fs::filesystem_error);
        EXPECT_EQ (readFile (set / "project.json"), before);
        fs::remove (set / "thumbnails");
        fs::create_directory (set / "thumbnails");
    }
}

TEST_F (SetFolder, DiskFillingUpMidWriteLeavesThePreviousFileWhole)
{
    saveProject (richProject(), set);
    const auto before = readFile (set / "project.json");
    // The saved file must exceed 2048 bytes, so a 1024-byte limit cuts the next write part-way.
    ASSERT_GT (before.size(), 2048u);

    // A file size limit makes the write fail part-way, as a full disk would, even for root.
    rlimit original {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &original), 0);
    // With SIGXFSZ ignored, a write over the limit fails with an error instead of the signal
    // ending the test process.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

    auto changed = richProject();
    changed.name = "Changed";
    // The changed name makes the new text differ, so a partly written file would show in the
    // comparison below.
    const auto text = whatOf<std::runtime_error> ([&] { saveProject (changed, set); });

    ::setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);

    // The short write surfaces as runtime_error naming project.json and the set folder, while the
    // old file stays and no temporary is left.
    EXPECT_EQ (text, "cannot write project.json in " + set.u8string());
    EXPECT_EQ (readFile (set / "project.json"), before);
    for (const auto& entry : fs::directory_iterator (set))
        EXPECT_TRUE (entry.path().filename() == "project.json" || entry.is_directory()) << entry.path();
}

TEST_F (SetFolder, SaveIntoAReadOnlyFolderFailsWithTheFolderName)
{
    // Root ignores folder permissions, so the save would not fail there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";

    saveProject (richProject(), set);
    const auto before = readFile (set / "project.json");
    // The owner keeps read and search rights but no write. The fixture's destructor adds the
    // rights back.
    fs::permissions (set, fs::perms::owner_read | fs::perms::owner_exec);

    auto changed = richProject();
    changed.name = "Changed";
    EXPECT_EQ (whatOf<std::runtime_error> ([&] { saveProject (changed, set); }),
               "cannot write project.json in " + set.u8string());
    EXPECT_EQ (readFile (set / "project.json"), before);
}

TEST_F (SetFolder, ProjectFileThatIsAFolderCannotBeOverwritten)
{
    // A non-empty folder where project.json goes cannot be replaced, and it stays with its
    // content.
    fs::create_directories (set / "project.json" / "inner");
    EXPECT_EQ (whatOf<std::runtime_error> ([&] { saveProject (Project {}, set); }),
               "cannot write project.json in " + set.u8string());
    EXPECT_TRUE (fs::is_directory (set / "project.json" / "inner"));
}

TEST_F (SetFolder, SaveCreatesMissingParentFolders)
{
    const auto nested = root / "a" / "b" / "New.veskrack";
    // Neither a nor b exists before the save, so every missing parent must be created.
    saveProject (Project {}, nested);
    EXPECT_TRUE (fs::is_regular_file (nested / "project.json"));
    EXPECT_TRUE (fs::is_directory (nested / "plugin-states"));
}

TEST_F (SetFolder, NonFiniteParameterValuesAreLeftOutSoTheSetStillLoads)
{
    Project project;
    Slot voice;
    // Infinity and NaN cannot be written as JSON numbers, so they are dropped on save and only ok
    // comes back.
    voice.parameters = { { "inf", std::numeric_limits<float>::infinity() },
                         { "nan", std::numeric_limits<float>::quiet_NaN() },
                         { "ok", 0.5f } };
    project.rack.track (0).voice = voice;
    saveProject (project, set);

    const auto loaded = loadProject (set);
    const std::map<std::string, float> expected { { "ok", 0.5f } };
    EXPECT_EQ (loaded.rack.track (0).voice->parameters, expected);
}

TEST (ProjectId, IsAVersionFourUuidInLowerCase)
{
    // Version 4 UUID shape: all lower-case hex, with the third group starting with 4 and the
    // fourth with 8, 9, a or b.
    const std::regex shape ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 200; ++i)
    {
        const auto id = generateProjectId();
        ASSERT_TRUE (std::regex_match (id, shape)) << id;
        seen.insert (id);
        // Index 19 is the first character of the fourth group. Over 200 ids, all four of its
        // allowed values are expected to turn up.
        variants.insert (id[19]);
    }
    EXPECT_EQ (seen.size(), 200u);
    EXPECT_EQ (variants.size(), 4u); // all of 8, 9, a and b turn up
}
