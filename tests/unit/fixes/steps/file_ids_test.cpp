/*
 * Checks the repair of materials in i3d files whose texture slots use a file id that the file does
 * not list, and of custom maps that a material's shader variation does not use. A test run's
 * result says which files and materials are affected. Scanning reports what would change and
 * applying makes the change with a backup open, so the tests compare the findings, the returned
 * count and the text on disk for the same input. Findings count only while the i3d is not newer
 * than the run.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/i3d_nodes.hpp"
#include "support/fixes/text_fix_map.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::note_texts;

// A result that only says this i3d uses unlisted ids; which ids and slots those are is left to the
// scan.
TestResult undefined_ids(std::string_view file) {
    TestResult result;
    result.facts.undefined_file_ids = {std::string(file)};
    return result;
}

// The closing Materials tag follows the given text directly, so materials have to end with their
// own line break.
std::string i3d(std::string_view files, std::string_view materials) {
    return "<i3D>\n  <Files>" + std::string(files) + "</Files>\n  <Materials>\n" + std::string(materials) +
           "  </Materials>\n</i3D>\n";
}

// A slot with an unlisted id takes the file of the other materials of the same name if they agree
// on one, and is removed otherwise. In the first case both slots with id 9 take id 4 from the
// third material, giving two findings. In the second the namesakes use 4 and 5, so the slot goes.
TEST(TextFixFileIds, SlotsOfUnlistedIdsTakeTheirNamesakesFileOrGo) {
    struct Case {
        const char* what;
        const char* materials;
        const char* after;
        std::vector<std::string> findings;
    };
    // Ids 4 and 5 are the listed ones in all cases, so 8 and 9 are unlisted.
    const char* files = "<File fileId=\"4\" filename=\"water.dds\"/><File fileId=\"5\" filename=\"other.dds\"/>";
    // Materials without a name are not namesakes of each other, so the third case removes its
    // slots although another nameless material uses id 4. A slot alone on its line takes the line
    // with it. The last case keeps the single quotes and must not mistake xfileId for the id.
    const Case cases[] = {
        {"namesakes agree on one file",
         "    <Material name=\"water\"><Texture fileId=\"9\"/></Material>\n    <Material name=\"water\"><Texture fileId=\"9\"/></Material>\n"
         "    <Material name=\"water\"><Texture fileId=\"4\"/></Material>\n",
         "    <Material name=\"water\"><Texture fileId=\"4\"/></Material>\n    <Material name=\"water\"><Texture fileId=\"4\"/></Material>\n"
         "    <Material name=\"water\"><Texture fileId=\"4\"/></Material>\n",
         {"material \"water\": <Texture> of file id 9, which the i3d does not list, now uses water.dds like the other materials named water",
          "material \"water\": <Texture> of file id 9, which the i3d does not list, now uses water.dds like the other materials named water"}},
        {"namesakes disagree",
         "    <Material name=\"w\"><Texture fileId=\"9\"/></Material>\n    <Material name=\"w\"><Texture fileId=\"4\"/></Material>\n"
         "    <Material name=\"w\"><Texture fileId=\"5\"/></Material>\n",
         "    <Material name=\"w\"></Material>\n    <Material name=\"w\"><Texture fileId=\"4\"/></Material>\n"
         "    <Material name=\"w\"><Texture fileId=\"5\"/></Material>\n",
         {"material \"w\": <Texture> of file id 9, which the i3d does not list, removed"}},
        {"a material without a name, and a slot alone on its line",
         "    <Material><Texture fileId=\"9\"/></Material>\n    <Material>\n      <Normalmap fileId=\"8\"/>\n    </Material>\n"
         "    <Material><Texture fileId=\"4\"/></Material>\n",
         "    <Material></Material>\n    <Material>\n    </Material>\n    <Material><Texture fileId=\"4\"/></Material>\n",
         {"material \"\": <Texture> of file id 9, which the i3d does not list, removed",
          "material \"\": <Normalmap> of file id 8, which the i3d does not list, removed"}},
        {"blanks around a listed id load",
         "    <Material name=\"m\"><Texture fileId=\" 4 \"/></Material>\n",
         "    <Material name=\"m\"><Texture fileId=\" 4 \"/></Material>\n",
         {}},
        {"single quotes and a look-alike attribute",
         "    <Material name=\"s\"><Texture xfileId=\"9\" fileId='9'/></Material>\n    <Material name=\"s\"><Texture fileId=\"5\"/></Material>\n",
         "    <Material name=\"s\"><Texture xfileId=\"9\" fileId='5'/></Material>\n    <Material name=\"s\"><Texture fileId=\"5\"/></Material>\n",
         {"material \"s\": <Texture> of file id 9, which the i3d does not list, now uses other.dds like the other materials named s"}},
    };
    for (const Case& c : cases) {
        test::TextFixMap map;
        map.write("a.i3d", i3d(files, c.materials));
        const TestResult result = undefined_ids("a.i3d");
        EXPECT_EQ(note_texts(scan_file_ids(map.dir(), result).findings), c.findings) << c.what;
        Backup backup = map.open_backup();
        const auto count = apply_file_ids(map.dir(), result, backup);
        ASSERT_TRUE(count) << c.what;
        // Applying has to make as many changes as the scan announced.
        EXPECT_EQ(*count, c.findings.size()) << c.what;
        EXPECT_EQ(map.read("a.i3d"), i3d(files, c.after)) << c.what;
    }
}

TEST(TextFixFileIds, CustomMapsTheVariationDoesNotUseAreRemovedOnce) {
    test::TextFixMap map;
    // The first slot is wrong twice: id 9 is not listed, and the map is reported as unused. It is
    // removed once, with one finding, instead of taking id 4 from its namesake. The second
    // material named m has the variation snow, so its dirt map stays.
    const std::string materials =
        "    <Material name=\"m\"><Custommap name=\"dirt\" fileId=\"9\"/></Material>\n"
        "    <Material name=\"m\" customShaderVariation=\"snow\"><Custommap name=\"dirt\" fileId=\"4\"/></Material>\n"
        "    <Material name=\"one\" customShaderVariation=\"x\"><Custommap name=\"c\" fileId=\"4\"/></Material>\n";
    // The file name has a non-ASCII letter, and the expected text below goes through the same
    // conversion, so rewriting must leave those bytes as they are.
    map.write("a.i3d", test::textfix_latin1(i3d("<File fileId=\"4\" filename=\"\xC3\xA9.dds\"/>", materials)));
    TestResult result = undefined_ids("a.i3d");
    // The material named one has the variation x while the run reported y; its custom map is still
    // removed, as no other material has that name. The entry for b.i3d, which the map does not
    // have, adds nothing.
    result.facts.unused_custommaps = {
        {"a.i3d", "m", "dirt", "base"}, {"a.i3d", "one", "c", "y"}, {"b.i3d", "m", "dirt", "base"}};
    const FileIdScan scan = scan_file_ids(map.dir(), result);
    EXPECT_EQ(note_texts(scan.findings),
              (std::vector<std::string>{
                  "material \"m\": custom map dirt, which its shader variation base does not use, removed",
                  "material \"one\": custom map c, which its shader variation y does not use, removed"}));
    const auto before = map.snapshot();
    Backup backup = map.open_backup();
    // The fallback of 0 makes a failed apply differ from the expected 2.
    EXPECT_EQ(apply_file_ids(map.dir(), result, backup).value_or(0), 2u);
    EXPECT_EQ(
        map.read("a.i3d"),
        test::textfix_latin1(i3d(
            "<File fileId=\"4\" filename=\"\xC3\xA9.dds\"/>",
            "    <Material name=\"m\"></Material>\n"
            "    <Material name=\"m\" customShaderVariation=\"snow\"><Custommap name=\"dirt\" fileId=\"4\"/></Material>\n"
            "    <Material name=\"one\" customShaderVariation=\"x\"></Material>\n")));
    // The backup is moved into the rollback, so this has to be its last use.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

TEST(TextFixFileIds, AnI3dSavedAfterTheRunIsLeftAlone) {
    test::TextFixMap map;
    const std::string text = i3d("", "    <Material name=\"m\"><Texture fileId=\"9\"/></Material>\n");
    map.write("a.i3d", text);
    TestResult result = undefined_ids("a.i3d");
    // The file was written just now, so a run dated an hour ago describes an older state of it,
    // and its facts may no longer fit.
    result.facts.result_time = std::chrono::system_clock::now() - std::chrono::hours(1);
    EXPECT_TRUE(scan_file_ids(map.dir(), result).findings.empty());
    Backup backup = map.open_backup();
    // Here 0 is the expected count, so the fallback has to be another number for a failure to
    // show.
    EXPECT_EQ(apply_file_ids(map.dir(), result, backup).value_or(9), 0u);
    EXPECT_EQ(map.read("a.i3d"), text);
    // With the run dated after the file, the same slot is found, which shows that only the time
    // held it back.
    result.facts.result_time = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(scan_file_ids(map.dir(), result).findings.size(), 1u);
    // A reported path that leads out of the map folder is not followed.
    EXPECT_TRUE(scan_file_ids(map.dir(), undefined_ids("../a.i3d")).findings.empty());
}

}  // namespace
}  // namespace vrn
