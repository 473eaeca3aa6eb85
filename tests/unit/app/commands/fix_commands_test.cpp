/*
 * Runs the test_fix_apply command in-process, through dispatch_command, against a library that
 * holds one map as a folder and one as a zip. The tests judge a run by its answer, the bytes of
 * the map's XML file, the events read from the main window's stream and the job logs kept for the
 * map. The stream has to be open before the call, or there would be nothing to read the events
 * from. A run that works changes the file, sends one event and keeps a log marked ok. A run that
 * fails on a known map keeps only a failed log, and an unknown map gets no log folder at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "app/shell/events.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/formats/zipread.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// XML allows a declaration only at the very start of a file, so the two newlines make this text
// malformed. The fixed file is compared with kProlog byte for byte: the fix must drop those two
// characters and nothing else.
constexpr std::string_view kLateProlog = "\n\n<?xml version=\"1.0\"?><a/>";
constexpr std::string_view kProlog = "<?xml version=\"1.0\"?><a/>";

// The events the main window receives within a short wait, by name.
std::vector<ShellEvent> map_events(EventStream& window) {
    std::vector<ShellEvent> events;
    const auto until = std::chrono::steady_clock::now() + 300ms;
    // The loop runs its full 300 ms even after an event has come, so a second event would be
    // counted too and an empty result means that none came in that time.
    while (std::chrono::steady_clock::now() < until)
        if (auto event = window.next(20ms); event && event->name == "map-changed") events.push_back(*event);
    return events;
}

// The same map twice in the library, as the folder "folded" and zipped as "zipped"; both hold an
// XML file with empty lines before its declaration.
class FixApplyCommand : public ::testing::Test {
protected:
    void SetUp() override {
        reopen_event_streams();  // a server test may have closed them for the process
        data_ = app_data_dir().value();
        test::make_lib_folder(folder_, "Fix Folder");
        test::write_tree(folder_, {{"extra/late.xml", kLateProlog}});
        fs::create_directories(zip_.parent_path());
        test::make_zip(zip_, {{"modDesc.xml", test::lib_moddesc("Fix Zip")},
                              {"maps/map.xml", "<map/>"},
                              {"extra/late.xml", std::string(kLateProlog)}});
        // The ids are what the tests pass to the command; the titles turn up again in the titles
        // of the job logs.
        ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("folded", folder_, "folder", "Fix Folder"),
                                                test::lib_entry("zipped", zip_, "zip", "Fix Zip")}));
    }

    static Answer call(std::string_view name, const Json& body) {
        const std::string text = body.dump();  // the call only views its body
        Call c;
        c.name = name;
        c.body = text;
        return dispatch_command(c);
    }
    std::vector<JobLogEntry> logs(std::string_view id) const { return list_job_logs(job_logs_dir(data_, id)); }
    // A zipped map is read from the zip itself, not from its working copy, so a fix that never
    // reached the zip shows. A zip that does not open, or an entry that is absent or unreadable,
    // gives an empty text, which equals neither constant.
    std::string late_xml(std::string_view id) const {
        if (id == "folded") return test::read_bytes(folder_ / "extra/late.xml");
        auto zip = open_zip(zip_);
        if (!zip) return "";
        const auto index = zip->find("extra/late.xml");
        if (!index) return "";
        return zip->read(*index).value_or("");
    }

    // tmp_ stays the first member: the initialisers of env_, folder_ and zip_ build their paths
    // from it.
    test::TempDir tmp_;
    test::LocalAppData env_{tmp_ / "local"};
    fs::path data_;
    fs::path folder_ = tmp_ / "maps" / "FS25_Folded";
    fs::path zip_ = tmp_ / "mods" / "FS25_Zipped.zip";
};

TEST_F(FixApplyCommand, AFixThatTookEffectIsAnsweredToldToTheMainWindowAndLogged) {
    for (const std::string id : {"folded", "zipped"}) {
        SCOPED_TRACE(id);
        // A new stream for each map keeps the folder's event out of the zip's count.
        EventStream window{"main"};
        const Answer answer = call("test_fix_apply", {{"id", id}, {"run", nullptr}, {"fixes", {"xml_prolog"}}});
        ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;

        const Json applied = Json::parse(answer.text);
        EXPECT_TRUE(applied["warning"].is_null());
        ASSERT_EQ(applied["outcomes"].size(), 1u) << answer.text;
        EXPECT_EQ(applied["outcomes"][0]["id"], "xml_prolog");
        EXPECT_EQ(applied["outcomes"][0]["done"], 1);
        EXPECT_EQ(late_xml(id), kProlog);

        const auto events = map_events(window);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(Json::parse(events[0].payload), Json({{"id", id}}));

        const auto kept = logs(id);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].ok);
        EXPECT_EQ(kept[0].title, fmt::format("Fixing {}: {}", id == "folded" ? "Fix Folder" : "Fix Zip",
                                             fix_text("xml_prolog").title));
        const std::string text = read_job_log(job_logs_dir(data_, id), kept[0].name).value_or("");
        EXPECT_THAT(text, HasSubstr("Finished."));
        // Compared as two truth values, so the sentence must be in the zip's log and must be
        // absent from the folder's.
        EXPECT_EQ(text.find("The zip was updated with the result.") != std::string::npos, id == "zipped");
    }
}

TEST_F(FixApplyCommand, AFailedRunChangesNothingTellsNoWindowAndKeepsAFailedLog) {
    // The data folder is new and holds no stored run, so naming one makes the command fail after
    // it has found the map, which is why a log is kept.
    EventStream window{"main"};
    const Answer answer =
        call("test_fix_apply", {{"id", "folded"}, {"run", "20260101-000000"}, {"fixes", {"xml_prolog"}}});
    EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
    EXPECT_EQ(answer.text, "That TestRunner run is not stored any more.");
    EXPECT_EQ(late_xml("folded"), kLateProlog);
    EXPECT_TRUE(map_events(window).empty());
    const auto kept = logs("folded");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].ok);
    EXPECT_THAT(read_job_log(job_logs_dir(data_, "folded"), kept[0].name).value_or(""),
                HasSubstr("It did not work: That TestRunner run is not stored any more."));
}

// The refusal comes before any log is begun: not even the log folder for the id may exist.
TEST_F(FixApplyCommand, AMapNotInTheLibraryIsRefusedWithoutALog) {
    const Answer answer = call("test_fix_apply", {{"id", "gone"}, {"fixes", Json::array()}});
    EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
    EXPECT_EQ(answer.text, "That map is no longer in the manager.");
    EXPECT_FALSE(fs::exists(job_logs_dir(data_, "gone")));
}

}  // namespace
}  // namespace vrn
