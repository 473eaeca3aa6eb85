/*
 * Runs chosen fixes on a small map through run_fixes and checks which outcomes come back, in what
 * order, and what the files hold afterwards. The helper run_on wraps the run in the map's backup,
 * so an error from any fix undoes the work of those before it. The failure tests therefore compare
 * files with their text from before the run.
 */
#include "core/fixes/run/runner.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/progress.hpp"
#include "support/fixes/file_fix_maps.hpp"

namespace vrn {
namespace {

constexpr std::string_view kOldDescriptor = "<?xml version=\"1.0\"?>\n<modDesc descVersion=\"104\">\n</modDesc>\n";
constexpr std::string_view kLateProlog = "\n\n<?xml version=\"1.0\"?><a/>";

// Runs the chosen fixes inside a backup that is rolled back when the run fails.
Result<std::vector<FixOutcome>> run_on(const test::FileFixMap& map, std::vector<std::string> chosen) {
    std::vector<FixOutcome> outcomes;
    // The callback has to return a FixDone, so the outcomes leave through the captured vector and
    // an empty FixDone stands for success. Passing the error on is what makes the backup roll
    // back.
    auto ran = map.apply([&](Backup& backup) -> Result<FixDone> {
        auto done = run_fixes(map.dir(), GameEnv{}, backup, nullptr, chosen, FixRunOptions{});
        if (!done) return fail(std::move(done.error()));
        outcomes = std::move(*done);
        return FixDone{};
    });
    if (!ran) return fail(std::move(ran.error()));
    return outcomes;
}

std::vector<std::string> ids_of(const std::vector<FixOutcome>& outcomes) {
    std::vector<std::string> ids;
    for (const auto& outcome : outcomes) ids.push_back(outcome.id);
    return ids;
}

TEST(FixRunRun, NothingChosenOrOnlyUnknownIdsRunsNothing) {
    test::FileFixMap map;
    map.write("modDesc.xml", kOldDescriptor);
    // "XML_PROLOG" differs from a real id in case alone, so this also shows that ids are matched
    // by exact case.
    for (const auto& chosen : {std::vector<std::string>{}, std::vector<std::string>{"no_such_fix", "XML_PROLOG"}}) {
        const auto outcomes = run_on(map, chosen);
        ASSERT_TRUE(outcomes) << outcomes.error().message();
        EXPECT_TRUE(outcomes->empty());
    }
    EXPECT_EQ(map.read("modDesc.xml"), kOldDescriptor);
}

TEST(FixRunRun, OutcomesComeInTableOrderWhateverTheChosenOrder) {
    test::FileFixMap map;
    map.write("modDesc.xml", kOldDescriptor);
    map.write("a.xml", kLateProlog);
    // The ids are out of table order and desc_version is there twice; it still has to run once and
    // leave one outcome.
    const auto outcomes = run_on(map, {"desc_version", "physics", "xml_prolog", "desc_version"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    // physics has nothing to do without a run and leaves no outcome.
    EXPECT_EQ(ids_of(*outcomes), (std::vector<std::string>{"xml_prolog", "desc_version"}));
    for (const auto& outcome : *outcomes) {
        EXPECT_GE(outcome.done, 1u) << outcome.id;
        EXPECT_EQ(outcome.title, fix_text(outcome.id).title);
    }
    EXPECT_EQ(map.read("a.xml"), "<?xml version=\"1.0\"?><a/>");
}

TEST(FixRunRun, AFailingFixPutsBackWhatTheFixesBeforeItChanged) {
    test::FileFixMap map;
    // The modDesc element is not closed, which makes desc_version fail after xml_prolog, earlier
    // in the table, has already changed a.xml.
    map.write("modDesc.xml", "<?xml version=\"1.0\"?>\n<modDesc descVersion=\"104\">\n");
    map.write("a.xml", kLateProlog);
    const auto outcomes = run_on(map, {"xml_prolog", "desc_version"});
    ASSERT_FALSE(outcomes);
    EXPECT_EQ(map.read("a.xml"), kLateProlog);
}

TEST(FixRunRun, AStopDuringARunPutsBackEveryFixOfIt) {
    test::FileFixMap map;
    const std::string descriptor =
        "<?xml version=\"1.0\"?>\n<modDesc descVersion=\"104\"><iconFilename>icon.png</iconFilename></modDesc>\n";
    map.write("modDesc.xml", descriptor);
    map.write("a.xml", kLateProlog);
    // A mod icon below the size the game wants: the textures fix exports it again.
    const Rgba8Image grey{256, 256, std::vector<std::uint8_t>(std::size_t{256} * 256 * 4, 128)};
    const std::string icon = test::filefix_dds(grey, "DXT1", 1);
    map.write("icon.dds", icon);

    // The flag is global to the process. It is lowered before the first ASSERT, because a failing
    // ASSERT leaves the test at once and a raised flag would stop the runs of later tests.
    job_cancel_flag = true;
    const auto outcomes = run_on(map, {"xml_prolog", "desc_version", "textures"});
    job_cancel_flag = false;
    ASSERT_FALSE(outcomes);
    EXPECT_EQ(outcomes.error().message(), "Stopped.");
    EXPECT_EQ(map.read("a.xml"), kLateProlog);
    EXPECT_EQ(map.read("modDesc.xml"), descriptor);
    EXPECT_EQ(map.read("icon.dds"), icon);
}

}  // namespace
}  // namespace vrn
