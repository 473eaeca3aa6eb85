/*
 * Builds small mod folders in temporary directories, runs audit_map_run on them and compares the
 * report: which files are used, which references lead nowhere and what could not be decided. Files
 * count as used when they can be reached from modDesc.xml, so a test writes a descriptor and hangs
 * the rest from it. audit_ok unwraps a report that must succeed, and own_env stands for a setup
 * without game or mods folders; a test that needs those passes its own GameEnv. Lists are compared
 * with their order, which makes sorting part of what is checked.
 */
#include "core/checks/audit/audit.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "support/checks/audit_maps.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

// Keeps the report's order, so comparing the result with a list of paths also checks how the
// unused files are sorted.
std::vector<std::string> unused_paths(const AuditReport& report) {
    std::vector<std::string> paths;
    for (const UnusedFile& f : report.unused) paths.push_back(f.path);
    return paths;
}

}  // namespace

// Readable failures of the report's records.
void PrintTo(const UnusedFile& f, std::ostream* os) { *os << nlohmann::ordered_json(f).dump(); }
// GoogleTest finds these overloads by argument-dependent lookup, which does not look into an
// unnamed namespace. That is why they stand between the two unnamed blocks; moved into one, they
// would no longer be picked up and a failure would lose its JSON text.
void PrintTo(const MissingReference& m, std::ostream* os) { *os << nlohmann::ordered_json(m).dump(); }
void PrintTo(const CaseMismatch& c, std::ostream* os) { *os << nlohmann::ordered_json(c).dump(); }
void PrintTo(const ModDependency& d, std::ostream* os) { *os << nlohmann::ordered_json(d).dump(); }

namespace {

// GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failed audit
// is recorded with EXPECT and an empty report goes back. The caller then runs on, and its own
// checks may fail as well; the message recorded here is the first cause.
AuditReport audit_ok(const fs::path& dir, const GameEnv& env) {
    auto report = audit_map_run(dir, env);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message());
    return report ? std::move(*report) : AuditReport{};
}

// The three values are the mods folders to search, the name the map goes by in $moddir$
// references, and the game folder. With no folders given, what lies outside the map stays
// undecided.
GameEnv own_env() { return GameEnv{{}, "MyMap", std::nullopt}; }

TEST(AuditMapTest, FindsEveryKindOfFindingInTheFixtureMap) {
    const test::AuditMap map;
    const AuditReport report = audit_ok(map.map_dir, map.env);

    // The counts fit together: 11 used files and the 5 unused ones below make 16.
    EXPECT_EQ(report.total_files, 16u);
    EXPECT_EQ(report.used_files, 11u);
    // Sorted by path, with the hint showing why a file may matter although nothing used names it.
    // No hint at all means that nothing was found that speaks for the file, as with readme.txt.
    // old.dds is named by old.xml, but that file is unused itself, so the reference does not make
    // old.dds used.
    const std::vector<UnusedFile> unused = {
        {"maps/data/infolayer_fields.grle", 40, "terrain data layer - a base-game config may load it by name"},
        {"readme.txt", 6, std::nullopt},
        {"textures/decal.dds", 16, "file name appears in script scripts/main.lua"},
        {"unused/old.dds", 8, "only referenced by unused file unused/old.xml"},
        {"unused/old.xml", 37, std::nullopt},
    };
    EXPECT_EQ(report.unused, unused);
    EXPECT_EQ(report.unused_bytes, 40u + 6 + 16 + 8 + 37);

    // Here are the four places a reference can miss: the game's data, the map itself, an installed
    // mod that lacks the file, and a mod that is not installed. Within one file the entries follow
    // the line numbers.
    const std::vector<MissingReference> missing = {
        {"maps/map.xml", 5, "$data/maps/maps_fillTypes_gone.xml", MissingLocation::Game},
        {"maps/map.xml", 8, "textures/missing.dds", MissingLocation::Map},
        {"maps/map.xml", 11, "$moddir$installedmod/objects/gone.i3d", MissingLocation::Mod},
        {"maps/map.xml", 12, "$moddir$NotInstalled/x.i3d", MissingLocation::ModMissing},
    };
    EXPECT_EQ(report.missing, missing);
    const std::vector<CaseMismatch> mismatches = {{"maps/map.xml", 7, "Textures/Grass.dds", "textures/grass.dds"}};
    EXPECT_EQ(report.case_mismatches, mismatches);

    // Two of the three game references could be decided, and one of those two is the missing file
    // above. The third could not be looked up, so it is counted but not reported as missing.
    EXPECT_EQ(report.game_refs_checked, 2u);
    EXPECT_EQ(report.game_refs_unchecked, 1u);
    EXPECT_TRUE(report.game_dir_used);
    // The number is of references, not of files found. InstalledMod is counted as installed
    // although one of its references is missing, since the two questions are answered apart.
    const std::vector<ModDependency> mods = {
        {"InstalledMod", 2, true}, {"NotInstalled", 1, false}, {"ZippedMod", 1, true}};
    EXPECT_EQ(report.mod_dependencies, mods);
}

// The page shows how far an audit is: its two passes over the map's files are told to the running
// job, or to a job of the audit's own when none runs. The list of loaded files tells nothing, as
// the jobs that ask for it tell their own steps.
TEST(AuditMapTest, TellsHowManyOfItsLooksAtTheFilesAreDone) {
    const test::AuditMap map;

    // The job is opened before the audit so that the audit reports into it. The step and the log
    // are read while that job is still open, and job_close must come before the second audit
    // below, which is meant to find no job running.
    job_start("Fix the map");
    const AuditReport report = audit_ok(map.map_dir, map.env);
    const std::optional<JobStep> step = job_step_now();
    const std::optional<std::string> log = job_live_text();
    // Run inside the same job to show that it leaves the step as the audit set it.
    ASSERT_TRUE(map_loaded_files(map.map_dir, map.env));
    const std::optional<JobStep> after_loaded = job_step_now();
    job_close();
    // Two passes over 16 files give 32 of 32 steps, so a finished audit leaves the count full.
    EXPECT_EQ(step, (JobStep{2 * report.total_files, 2 * report.total_files, ""}));
    EXPECT_EQ(log, "[0:00] Fix the map\n") << "the running job stays the job";
    EXPECT_EQ(after_loaded, step);

    (void)audit_ok(map.map_dir, map.env);
    // The log of the audit's own job can still be read after that job has ended, while its step is
    // gone.
    EXPECT_EQ(job_live_text(), "[0:00] Auditing the map's files\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with the audit";
}

// The same fixture as above, but the references that were checked before now count as unchecked: 2
// and 1 become 3. Of the four missing files only the one inside the map remains, because an absent
// folder is no proof that a file is absent. For the mods, installed is empty, which means unknown
// and differs from false.
TEST(AuditMapTest, WithoutGameOrModsFoldersNothingOutsideTheMapIsDecided) {
    const test::AuditMap map;
    const AuditReport report = audit_ok(map.map_dir, own_env());
    EXPECT_FALSE(report.game_dir_used);
    EXPECT_EQ(report.game_refs_checked, 0u);
    EXPECT_EQ(report.game_refs_unchecked, 3u);
    ASSERT_EQ(report.missing.size(), 1u);
    EXPECT_EQ(report.missing[0].location, MissingLocation::Map);
    const std::vector<ModDependency> mods = {
        {"InstalledMod", 2, std::nullopt}, {"NotInstalled", 1, std::nullopt}, {"ZippedMod", 1, std::nullopt}};
    EXPECT_EQ(report.mod_dependencies, mods);
}

// ordered_json keeps keys in the order they were added, where plain nlohmann::json would sort them
// by name. A field reordered in the conversion therefore fails here. Empty optionals must be
// written as null and not left out, so that a reader finds the same keys in each case checked.
TEST(AuditMapTest, ReportJsonKeepsItsKeyOrderAndNulls) {
    const test::AuditMap map;
    const nlohmann::ordered_json json = audit_ok(map.map_dir, map.env);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"total_files", "total_bytes", "used_files", "unused", "unused_bytes", "missing",
                                        "case_mismatches", "game_refs_checked", "game_refs_unchecked", "game_dir_used",
                                        "mod_dependencies", "unfollowed", "lfs_pointers", "lfs_pointer_bytes"}));
    // Index 1 is readme.txt because the unused files are sorted by path and the terrain layer
    // comes before it.
    EXPECT_EQ(json["unused"][1].dump(), R"({"path":"readme.txt","size":6,"hint":null})");
    EXPECT_EQ(json["missing"][3].dump(),
              R"({"from":"maps/map.xml","line":12,"reference":"$moddir$NotInstalled/x.i3d","location":"mod-missing"})");
    EXPECT_EQ(json["case_mismatches"][0].dump(),
              R"({"from":"maps/map.xml","line":7,"reference":"Textures/Grass.dds","actual":"textures/grass.dds"})");
    EXPECT_EQ(json["mod_dependencies"][1].dump(), R"({"name":"NotInstalled","references":1,"installed":false})");
    EXPECT_EQ(audit_ok(map.map_dir, own_env()).mod_dependencies.size(), 3u);
    EXPECT_TRUE(nlohmann::ordered_json(audit_ok(map.map_dir, own_env()))["mod_dependencies"][0]["installed"].is_null());
}

// The descriptor counts as a used file, which makes 2 with the icon it names. One that lies in a
// subfolder is not accepted. A folder that is not there gives another message, of which only the
// start is compared.
TEST(AuditMapTest, TheDescriptorMustLieAtTheTopInAnyLetterCase) {
    TempDir dir;
    write_tree(dir / "upper",
               {{"MODDESC.XML", "<modDesc><iconFilename>icon.dds</iconFilename></modDesc>"}, {"icon.dds", "i"}});
    const AuditReport report = audit_ok(dir / "upper", own_env());
    EXPECT_EQ(report.used_files, 2u);
    EXPECT_TRUE(report.unused.empty());

    write_tree(dir / "deep", {{"sub/modDesc.xml", "<modDesc/>"}});
    auto failed = audit_map_run(dir / "deep", own_env());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "No modDesc.xml in the map folder.");

    auto unlisted = audit_map_run(dir / "absent", own_env());
    ASSERT_FALSE(unlisted.has_value());
    EXPECT_TRUE(unlisted.error().message().starts_with("Could not read the map folder: "))
        << unlisted.error().message();
}

// The descriptor names nothing, so it is the one used file of two, and a.xml beside it is left
// over. Lying next to modDesc.xml does not make a file used.
TEST(AuditMapTest, AnUnreadableOrEmptyDescriptorReachesOnlyItself) {
    TempDir dir;
    write_tree(dir.path(), {{"modDesc.xml", "<modDesc/>"}, {"a.xml", "<a/>"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    EXPECT_EQ(report.total_files, 2u);
    EXPECT_EQ(report.used_files, 1u);
    EXPECT_EQ(unused_paths(report), (std::vector<std::string>{"a.xml"}));
    EXPECT_TRUE(report.missing.empty());
    EXPECT_FALSE(report.game_dir_used);
}

// modDesc.xml names the absent file three times, once in capitals, and gets one entry with the
// spelling that came first. b.xml names it too and has an entry of its own, sorted ahead of
// modDesc.xml although that file is the one leading to it.
TEST(AuditMapTest, MissingReferencesAreMergedPerFileAndSorted) {
    TempDir dir;
    write_tree(dir.path(), {{"modDesc.xml",
                             "<m><a f=\"b.xml\"/><a f=\"x/gone.dds\"/><a f=\"X/GONE.dds\"/><a f=\"x/gone.dds\"/></m>"},
                            {"b.xml", "<b>\n<a f=\"x/gone.dds\"/></b>"},
                            {"s.lua", "local a = \"x/gone.dds\"\n"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    const std::vector<MissingReference> missing = {{"b.xml", 2, "x/gone.dds", MissingLocation::Map},
                                                   {"modDesc.xml", 1, "x/gone.dds", MissingLocation::Map}};
    EXPECT_EQ(report.missing, missing);
}

// A string in a script may be anything, so one that leads nowhere is not a missing file, and a mod
// named there is no dependency. One that does hit a file makes it used: "Found.dds" reaches
// found.dds and leaves a case mismatch. The $data path still adds to the unchecked count.
TEST(AuditMapTest, ScriptsMarkWhatTheyFindButReportNothing) {
    TempDir dir;
    write_tree(dir.path(), {{"modDesc.xml", "<m><s filename=\"main.lua\"/></m>"},
                            {"main.lua",
                             "local a = \"Found.dds\"\nlocal b = \"gone.dds\"\n"
                             "local c = \"$moddir$Other/x.i3d\"\nlocal d = \"$data/maps/x.xml\"\n"},
                            {"found.dds", "f"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    EXPECT_TRUE(report.unused.empty());
    EXPECT_TRUE(report.missing.empty());
    ASSERT_EQ(report.case_mismatches.size(), 1u);
    EXPECT_EQ(report.case_mismatches[0].from, "main.lua");
    EXPECT_TRUE(report.mod_dependencies.empty());
    EXPECT_EQ(report.game_refs_unchecked, 1u);
}

TEST(AuditMapTest, GameDataPathsAreCheckedOnceButReportedPerFile) {
    TempDir dir;
    // gone.xml is named three times across two files. It adds 1 to the checked count but gives two
    // missing entries, one for each file naming it.
    write_tree(dir / "map", {{"modDesc.xml",
                              "<m><a f=\"a.xml\"/><g f=\"$data/maps/gone.xml\"/>"
                              "<g f=\"$data/maps/gone.xml\"/><g f=\"$data/maps/here.png\"/></m>"},
                             {"a.xml",
                              "<a><g f=\"$data/maps/gone.xml\"/><g f=\"$data/packed/x.xml\"/>"
                              "<g f=\"$data/maps/../../secret.xml\"/></a>"}});
    write_tree(dir / "game", {{"data/Maps/HERE.dds", "d"}, {"secret.xml", "s"}});
    const AuditReport report = audit_ok(dir / "map", GameEnv{{}, "map", dir / "game"});
    EXPECT_EQ(report.game_refs_checked, 2u);    // gone.xml absent, here.png present as HERE.dds
    EXPECT_EQ(report.game_refs_unchecked, 2u);  // packed data, and a path that climbs out of data
    const std::vector<MissingReference> missing = {{"a.xml", 1, "$data/maps/gone.xml", MissingLocation::Game},
                                                   {"modDesc.xml", 1, "$data/maps/gone.xml", MissingLocation::Game}};
    EXPECT_EQ(report.missing, missing);
}

TEST(AuditMapTest, OtherModsAreCountedPerReferenceAndLookedUpInEveryModsFolder) {
    TempDir dir;
    write_tree(dir / "map", {{"modDesc.xml",
                              "<m><a f=\"$moddir$othermod/a.xml\"/><a f=\"$moddir$OtherMod/b.png\"/>"
                              "<a f=\"$moddir$OtherMod/../../up.xml\"/><a f=\"$moddir$Broken/a.xml\"/>"
                              "<a f=\"$moddir$../x/y.xml\"/></m>"}});
    // The first folder has an OtherMod without a descriptor, which must not end the search: the
    // real mod is OTHERMOD in the second folder. Broken.zip has the right name but cannot be read
    // as a zip, so that mod counts as not installed.
    write_tree(dir / "first", {{"OtherMod/a.xml", "not a mod: no descriptor"}, {"Broken.zip", "not a zip"}});
    write_tree(dir / "second", {{"OTHERMOD/modDesc.xml", "<m/>"}, {"OTHERMOD/A.XML", "<a/>"}, {"OTHERMOD/b.dds", "d"}});
    const AuditReport report = audit_ok(dir / "map", GameEnv{{dir / "first", dir / "second"}, "map", std::nullopt});
    // The three spellings of the mod are one dependency, shown as first written in the map and not
    // as on disk. A mod name of ".." is looked up as no mod and never followed as a folder.
    const std::vector<ModDependency> mods = {{"..", 1, false}, {"Broken", 1, false}, {"othermod", 3, true}};
    EXPECT_EQ(report.mod_dependencies, mods);
    const std::vector<MissingReference> missing = {
        {"modDesc.xml", 1, "$moddir$OtherMod/../../up.xml", MissingLocation::Mod},
        {"modDesc.xml", 1, "$moddir$Broken/a.xml", MissingLocation::ModMissing},
        {"modDesc.xml", 1, "$moddir$../x/y.xml", MissingLocation::ModMissing},
    };
    EXPECT_EQ(report.missing, missing);
}

// The prefix texts/t reaches both t_en.xml and T_DE.XML, as letter case is ignored, but not the
// .txt file with the same start. The scene brings along files named after it with a further dot,
// such as map.i3d.shapes. map.i3dx has no dot after the scene's name and stays unused.
TEST(AuditMapTest, PrefixesAndScenesReachFilesNobodyNames) {
    TempDir dir;
    write_tree(dir.path(),
               {{"modDesc.xml", "<m><l10n filenamePrefix=\"$mapdir$/texts/t\"/><i f=\"maps/map.i3d\"/></m>"},
                {"texts/t_en.xml", "<l/>"},
                {"Texts/T_DE.XML", "<l/>"},
                {"texts/t_en.txt", "x"},
                {"texts/other_en.xml", "<l/>"},
                {"maps/map.i3d", "<i3D/>"},
                {"maps/map.i3d.shapes", "s"},
                {"maps/map.i3d.extra.xml", "<x/>"},
                {"maps/map.i3dx", "x"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    EXPECT_EQ(unused_paths(report),
              (std::vector<std::string>{"maps/map.i3dx", "texts/other_en.xml", "texts/t_en.txt"}));
    EXPECT_TRUE(report.missing.empty());
}

// Finding a .dds for a .png is no mismatch in itself: grass.png passes without an entry.
// Sub/Rock.png differs from sub/rock.dds in letter case too, so it is reported, with the name on
// disk as the actual one.
TEST(AuditMapTest, AlternativeExtensionsFindFilesWithoutAMismatch) {
    TempDir dir;
    write_tree(dir.path(), {{"modDesc.xml", "<m><a f=\"grass.png\"/><b f=\"Sub/Rock.png\"/></m>"},
                            {"grass.dds", "g"},
                            {"sub/rock.dds", "r"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    EXPECT_TRUE(report.unused.empty());
    const std::vector<CaseMismatch> mismatches = {{"modDesc.xml", 1, "Sub/Rock.png", "sub/rock.dds"}};
    EXPECT_EQ(report.case_mismatches, mismatches);
}

// d.dds has two possible hints: the unused c.xml names it, and so does the script, as D.PNG in a
// comment. The script wins even though it is unused itself. b.dds has only the unused referrer, so
// it shows the other hint. Indexes 1 and 3 are these two files in path order.
TEST(AuditMapTest, AScriptNamingAnUnusedFileWinsOverTheUnusedReferrerNote) {
    TempDir dir;
    write_tree(dir.path(), {{"modDesc.xml", "<m/>"},
                            {"a.xml", "<a f=\"b.dds\"/>"},
                            {"b.dds", "b"},
                            {"c.xml", "<c f=\"d.dds\"/>"},
                            {"d.dds", "d"},
                            {"s.lua", "-- loads D.PNG by hand"}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    ASSERT_EQ(report.unused.size(), 5u);
    EXPECT_EQ(report.unused[1].hint, "only referenced by unused file a.xml");
    EXPECT_EQ(report.unused[3].hint, "file name appears in script s.lua");
}

// A scene the audit cannot look into hides what it names: the report says so, and no unused file
// is offered without the warning.
TEST(AuditMapTest, AnI3dItCannotFollowIsNamedAndEveryUnusedFileWarned) {
    struct Case {
        const char* name;
        const char* i3d;  // maps/map.i3d, none: missing
        const char* reason;
    };
    const Case cases[] = {
        {"cut off", "<i3D name=\"map\">\n  <Files>\n", "at line"},
        {"missing", nullptr, "the file is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<test::TreeFile> files = {{"modDesc.xml", "<m><map configFilename=\"maps/map.xml\"/></m>"},
                                             {"maps/map.xml", "<map><filename>maps/map.i3d</filename></map>"},
                                             {"maps/data/terrain_weight01.png", "w"},
                                             {"maps/textures/rock.dds", "r"}};
        // Without text the scene is not written at all, so the same tree tests both a damaged and
        // an absent scene.
        if (c.i3d) files.emplace_back("maps/map.i3d", c.i3d);
        write_tree(dir.path(), files);
        const AuditReport report = audit_ok(dir.path(), own_env());
        ASSERT_EQ(report.unfollowed.size(), 1u);
        EXPECT_EQ(report.unfollowed[0].path, "maps/map.i3d");
        EXPECT_NE(report.unfollowed[0].reason.find(c.reason), std::string::npos) << report.unfollowed[0].reason;
        // The paths are asserted before the loop, since an empty list would let the hint check
        // pass without looking at a file.
        ASSERT_EQ(unused_paths(report),
                  (std::vector<std::string>{"maps/data/terrain_weight01.png", "maps/textures/rock.dds"}));
        for (const UnusedFile& file : report.unused)
            EXPECT_EQ(file.hint, "maps/map.i3d could not be read, so this file may be used through it") << file.path;
    }
    // The counterpart: a scene that reads to its end, though it names nothing, gives no entry.
    TempDir whole;
    write_tree(whole.path(), {{"modDesc.xml", "<m><i f=\"maps/map.i3d\"/></m>"}, {"maps/map.i3d", "<i3D/>"}});
    EXPECT_TRUE(audit_ok(whole.path(), own_env()).unfollowed.empty());
}

// A map copied without its Git LFS files: its pointers are counted apart, not as the map's files,
// and the scene it cannot follow is named as a pointer, not as a file to mend.
TEST(AuditMapTest, GitLfsPointersAreCountedApart) {
    TempDir dir;
    const std::string pointer = std::string(kLfsPointerStart) + "\noid sha256:ab12\nsize 52428800\n";
    // A file that only begins like one but is far larger is a file of the map.
    const std::string large = std::string(kLfsPointerStart) + std::string(2000, 'x');
    // Six files are written: three pointers, plus modDesc.xml, map.xml and notes.txt, which are
    // the 3 in total_files. notes.txt shares the pointer's first bytes but is over 2000 bytes
    // long, so it stays a file of the map.
    write_tree(dir.path(), {{"modDesc.xml", "<m><map configFilename=\"maps/map.xml\"/></m>"},
                            {"maps/map.xml", "<map><filename>maps/map.i3d</filename><i f=\"maps/notes.txt\"/></map>"},
                            {"maps/map.i3d", pointer},
                            {"maps/data/terrain_weight01.png", pointer},
                            {"maps/textures/rock.dds", pointer},
                            {"maps/notes.txt", large}});
    const AuditReport report = audit_ok(dir.path(), own_env());
    EXPECT_EQ(report.lfs_pointers,
              (std::vector<std::string>{"maps/data/terrain_weight01.png", "maps/map.i3d", "maps/textures/rock.dds"}));
    EXPECT_EQ(report.lfs_pointer_bytes, 3 * pointer.size());
    EXPECT_EQ(report.total_files, 3u);
    EXPECT_EQ(report.used_files, 3u);
    // rock.dds and the terrain image are named by nothing that can be read, yet they are not
    // offered as unused, because pointers are left out of that list.
    EXPECT_TRUE(report.unused.empty());
    ASSERT_EQ(report.unfollowed.size(), 1u);
    EXPECT_TRUE(report.unfollowed[0].lfs_pointer);
    EXPECT_EQ(report.unfollowed[0].reason,
              "maps/map.i3d is a Git LFS pointer, not the file: the map was copied "
              "without its Git LFS files (git lfs pull)");
}

TEST(AuditMapTest, AGeneratedMapHasItsFileCountsAndFindings) {
    TempDir dir;
    const GameEnv env = test::write_audit_scale_map(dir.path(), 100, 24);
    const AuditReport report = audit_ok(dir.path(), env);
    // Each file is either used or unused, so the two counts must add up to 100. The sum below
    // gives 34 unused files, which leaves 66 used.
    EXPECT_EQ(report.total_files, 100u);
    EXPECT_EQ(report.used_files + report.unused.size(), 100u);
    EXPECT_EQ(report.unused.size(), 100u - 24 - 2 - 4 * 10);  // the leftovers nobody names
    EXPECT_EQ(report.case_mismatches.size(), 4u);             // placeables 0, 3, 6 and 9
    EXPECT_EQ(report.mod_dependencies.size(), 5u);
}

}  // namespace
}  // namespace vrn
