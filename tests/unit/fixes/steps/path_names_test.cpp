/*
 * Checks the fix step that gives files and folders with brackets in their names a plain name. The
 * fixture writes a small map, the audit lists its files, and fix_path_names turns that audit and a
 * list of reported paths into a plan. Two tests compare the plan's notes and the fate of each
 * file, and the last one carries the plan out and reads the results back. A plan refers to files
 * by their number in the audit, so it has to be used with the audit it was made from.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/path_names.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_copies.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;
constexpr std::string_view kNamesXml =
    "<names>\n"
    "    <a file=\"../textures(old)/a.dds\"/>\n"
    "    <b file=\"../textures(old)/b.dds\"/>\n"
    "    <tree file=\"../deep/tree[2].dds\"/>\n"
    "    <skin file=\"../skins(x)/decal.dds\"/>\n"
    "    <up file=\"../up/(..)/a.dds\"/>\n"
    "</names>\n";

// A folder "textures(old)" whose textures_old is taken by a folder already, a bracketed file whose
// plain name is taken, and a bracketed folder holding a file a script names.
struct FileFix2NamesTest : ::testing::Test {
    test::FixAuditMap map;
    // Some entries must add nothing to the plan: Textures(old)/B.dds differs from the written file
    // only in case and falls under the same folder, textures/copy.dds has no brackets, and
    // not/listed(1).dds is not written to the map.
    std::vector<std::string> reported{"textures(old)/a.dds", "Textures(old)/B.dds", "deep/tree[2].dds",
                                      "skins(x)/decal.dds",  "textures/copy.dds",   "not/listed(1).dds",
                                      "up/(..)/a.dds"};

    FileFix2NamesTest() {
        map.write("maps/names.xml", kNamesXml);
        test::name_from_filefix2_moddesc(map, {"maps/names.xml"});
        map.write("textures(old)/a.dds", "a");
        map.write("textures(old)/b.dds", "b");
        map.write("textures(old)/c.dds", "c");
        map.write("textures_old/x.dds", "x");
        map.write("deep/tree[2].dds", "tree");
        map.write("deep/tree_2.dds", "taken");
        map.write("skins(x)/decal.dds", "decal");
        map.write("up/(..)/a.dds", "climbs");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST(FileFix2BracketNameTest, BracketsAndUnderscoresBecomeOneUnderscore) {
    // A run of brackets and underscores shrinks to one underscore, and vanishes before a dot or at
    // the end of the name. So "a__{(b)}_c" has the runs "__{(" and ")}_" and gives a_b_c, while
    // the "]" in "tree[2].dds" is dropped. Spaces are kept. The result can be empty or "..", so a
    // caller has to check it before using it as a name.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{{"textures(old)", "textures_old"},
                                                                           {"tree[2].dds", "tree_2.dds"},
                                                                           {"tree [2].dds", "tree _2.dds"},
                                                                           {"pack(1)", "pack_1"},
                                                                           {"a__{(b)}_c", "a_b_c"},
                                                                           {"(x)", "_x"},
                                                                           {"[]_", ""},
                                                                           {"plain.dds", "plain.dds"},
                                                                           {"(..)", ".."}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(bracket_free_name(name), expected) << name;
}

TEST_F(FileFix2NamesTest, RenamesEachBracketedPathOnceOntoAFreeNameAndSkipsFilesFoundByName) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_path_names(a, reported, {});
    EXPECT_EQ(step.id, "path_names");
    // Both plain names are taken: tree_2.dds exists, so the file gets a further _2 before its
    // extension, and the folder gets it at the end. Notes come in path order, deep before
    // textures, although textures(old) is reported first.
    EXPECT_EQ(notes_of(step.items), (Notes{{"deep/tree[2].dds", "deep/tree_2_2.dds · 1 file"},
                                           {"textures(old)", "textures_old_2 · 3 files"}}));
    // Without its brackets (..) would be "..", the parent folder, so a rename would lead out of
    // up/.
    EXPECT_EQ(notes_of(step.skipped), (Notes{{"skins(x)", "decal.dds: its name appears in the script scripts/main.lua"},
                                             {"up/(..)", "without its brackets it has no name of its own to take"}}));
    EXPECT_EQ(step.bytes, 0u);
    // A folder moves as a whole, so c.dds gets a new path too, although nobody reported it.
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "deep/tree[2].dds"), {F::Moved, "deep/tree_2_2.dds"}},
                        {test::file_number(a, "textures(old)/a.dds"), {F::Moved, "textures_old_2/a.dds"}},
                        {test::file_number(a, "textures(old)/b.dds"), {F::Moved, "textures_old_2/b.dds"}},
                        {test::file_number(a, "textures(old)/c.dds"), {F::Moved, "textures_old_2/c.dds"}}}));
}

TEST_F(FileFix2NamesTest, AFolderWithAFileAnEarlierStepTakesStaysAndNoRunMeansNothingToDo) {
    const FixAudit a = audit();
    // Claiming c.dds alone is enough to hold back the folder with a.dds and b.dds. The skipped
    // folder sits at index 1 because the notes are sorted: skins(x), textures(old), up/(..).
    const FixPlanStep step = fix_path_names(a, reported, {test::file_number(a, "textures(old)/c.dds")});
    EXPECT_EQ(notes_of(step.items), (Notes{{"deep/tree[2].dds", "deep/tree_2_2.dds · 1 file"}}));
    EXPECT_EQ(step.skipped.at(1).path, "textures(old)");
    EXPECT_EQ(step.skipped.at(1).note, "another fix moves or removes files in it first: fix again afterwards");
    const FixPlanStep none = fix_path_names(a, {}, {});
    EXPECT_TRUE(none.items.empty() && none.skipped.empty() && none.fix_plan_step_files.empty());
}

TEST_F(FileFix2NamesTest, CarryingOutThePlanMovesTheFilesAndRewritesTheReferences) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_path_names(a, reported, {}));
    ASSERT_TRUE(done) << done.error().message();
    // The four files are a, b, c and the tree; the three references are those to a, b and the
    // tree.
    EXPECT_EQ(done->summary, "4 files moved, 3 references rewritten");
    EXPECT_EQ(map.read("maps/names.xml"),
              "<names>\n"
              "    <a file=\"../textures_old_2/a.dds\"/>\n"
              "    <b file=\"../textures_old_2/b.dds\"/>\n"
              "    <tree file=\"../deep/tree_2_2.dds\"/>\n"
              "    <skin file=\"../skins(x)/decal.dds\"/>\n"
              "    <up file=\"../up/(..)/a.dds\"/>\n"
              "</names>\n");
    EXPECT_EQ(map.read("textures_old_2/c.dds"), "c");
    EXPECT_EQ(map.read("deep/tree_2_2.dds"), "tree");
    // The old content shows that the rename did not overwrite the file already holding the plain
    // name.
    EXPECT_EQ(map.read("deep/tree_2.dds"), "taken");
    EXPECT_EQ(map.read("textures_old/x.dds"), "x");
    EXPECT_FALSE(fs::exists(map.map_dir / "textures(old)" / "a.dds"));
}

}  // namespace
}  // namespace vrn
