// Every command under the work lock, on maps that a system call fails on in the ordinary ways (no
// map i3d, a map i3d that is a Git LFS pointer, a zip whose entries stand for a file and a folder
// at once): what the user reads is the program's words, naming the map's files as the map does,
// never the system's bare "(os error N)" nor the machine's folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "support/app/appdata.hpp"
#include "support/formats/zips.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

Files map_files(std::string i3d) {
    Files files = {
        {"modDesc.xml",
         "<modDesc descVersion=\"92\"><author>A</author><maps><map id=\"MapA\" "
         "configFilename=\"maps/map.xml\"/></maps></modDesc>\n"},
        {"maps/map.xml", "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n</map>\n"},
    };
    if (!i3d.empty()) files.emplace_back("maps/map.i3d", std::move(i3d));
    return files;
}

constexpr std::string_view kI3d = "<i3D name=\"map\"><Scene><TransformGroup name=\"a\" nodeId=\"1\"/></Scene></i3D>\n";

// Commands left out: they start other programs, wait on purpose or fail on purpose.
constexpr std::string_view kNotSwept[] = {"debug_fail", "debug_hold_lock", "debug_check_first",
                                          "run_tests",  "refresh_caches",  "layer_paint_save"};

Answer call(std::string_view name, const Json& body) {
    const std::string text = body.dump();
    Call c;
    c.name = name;
    c.body = text;
    return dispatch_command(c);
}

struct Faulty {
    test::TempDir tmp;
    test::LocalAppData env{tmp.path() / "local"};

    Faulty() {
        std::vector<MapEntry> entries;
        const auto folder = [&](std::string id, const Files& files) {
            const fs::path dir = tmp.path() / "maps" / id;
            for (const auto& [rel, text] : files) test::write_bytes(dir / rel, text);
            entries.push_back(test::lib_entry(std::move(id), dir, "folder"));
        };
        folder("no_i3d", map_files(""));
        folder("lfs_i3d", map_files(std::string(kLfsPointerStart) + "\noid sha256:ab12\nsize 1335\n"));
        Files both = map_files(std::string(kI3d));
        both.emplace_back("maps/out/a.xml", "<a/>");
        both.emplace_back("maps/out", "<b/>");
        const fs::path zip = tmp.path() / "mods/FS25_Both.zip";
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, both);
        entries.push_back(test::lib_entry("file_and_folder", zip, "zip"));
        (void)test::save_lib_maps(app_data_dir().value(), std::move(entries));
    }
};

TEST(PlainWordsTest, NoAnswerShowsARawSystemTextOrAMachinePath) {
    std::size_t refusals = 0;
    for (const CommandRow& row : command_table()) {
        if (row.lock == Lock::None || !row.run || std::ranges::find(kNotSwept, row.name) != std::end(kNotSwept))
            continue;
        // Each command on maps of its own: one that removes a map leaves the next its maps.
        Faulty faulty;
        const std::string machine = path_utf8(faulty.tmp.path());
        for (std::string_view id : {"no_i3d", "lfs_i3d", "file_and_folder"}) {
            const Answer answer = call(row.name, Json{{"id", id}});
            const std::string where = std::string(row.name) + " on " + std::string(id) + ": ";
            const auto raw = answer.text.find("(os error");
            EXPECT_EQ(raw, std::string::npos) << where << answer.text.substr(raw < 300 ? 0 : raw - 300, 400);
            if (answer.kind == Answer::Kind::Ok) continue;
            ++refusals;
            EXPECT_EQ(answer.text.find(machine), std::string::npos) << where << answer.text.substr(0, 400);
        }
    }
    EXPECT_GT(refusals, 10u);
}

}  // namespace
