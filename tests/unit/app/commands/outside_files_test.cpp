// Commands reading files a map or the user names: whatever stands at the name, they answer at
// once and leave the work lock free.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "app/commands/map.hpp"
#include "app/commands/moddesc.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "core/store/worklock.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/maps/model_map.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What replaces a file: a FIFO no one writes, a link to a device without end, or a sparse file
// one byte over the limit of the file's kind.
enum class Stand { Fifo, EndlessDevice, SparseOverLimit };

struct Standing {
    Stand stand;
    const char* what;
};
constexpr Standing standings[] = {
    {Stand::Fifo, "a FIFO"},
    {Stand::EndlessDevice, "/dev/zero"},
    {Stand::SparseOverLimit, "a sparse file over the limit"},
};

// The ASSERT macros return from the function on failure, which is why it returns void. kind
// matters only for the sparse file, as each kind of read has its own limit.
void put_in_place(const fs::path& path, Stand stand, ReadKind kind = ReadKind::Text) {
    // mkfifo fails if the name is taken, so the old file goes first. The parent folder is then
    // made for callers whose path is new, such as the picture test's pick folder.
    fs::remove(path);
    fs::create_directories(path.parent_path());
    switch (stand) {
        case Stand::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Stand::EndlessDevice: ASSERT_EQ(test::make_link("/dev/zero", path), ""); break;
        case Stand::SparseOverLimit:
            test::write_bytes(path, "");
            // Grows the empty file to the first size that is too large: with a limit of N bytes it
            // becomes N + 1. No data is written for it.
            fs::resize_file(path, read_limit(kind).max_bytes + 1);
            break;
    }
}

// Lets go at once after a successful try, so that the check itself never keeps the lock from the
// next command.
bool work_lock_is_free() {
    if (!work_lock_mutex().try_lock()) return false;
    work_lock_mutex().unlock();
    return true;
}

}  // namespace

class OutsideFilesTest : public ::testing::Test {
protected:
    TempDir tmp;
    test::ScopedEnv local{"LOCALAPPDATA", (tmp / "local").string()};
    fs::path map = tmp / "mods/ModelMap";

    void SetUp() override {
        test::write_model_map(map);
        std::string map_xml = test::model_map_xml();
        // The generated map gets a placeables file of its own, so that the tests have one more
        // file that map.xml names. The text must contain </map>, since insert would throw on npos.
        map_xml.insert(map_xml.find("</map>"), "    <placeables filename=\"maps/placeables.xml\"/>\n");
        test::write_bytes(map / "maps/map.xml", map_xml);
        test::write_bytes(map / "maps/placeables.xml", "<placeables/>");
        ASSERT_TRUE(
            test::save_lib_maps(app_data_dir().value(), {test::lib_entry("model", map, "folder", "Model Map")}));
    }
};

TEST_F(OutsideFilesTest, OpenMapAnswersWhateverStandsAtAMapFile) {
    for (const char* file : {"maps/placeables.xml", "maps/map.xml", "maps/config/farmlands.xml"}) {
        for (const Standing& s : standings) {
            SCOPED_TRACE(std::string(file) + " as " + s.what);
            const std::string kept = test::read_bytes(map / file);
            put_in_place(map / file, s.stand);
            auto answer = commands::open_map(WorkLock::take(), "model");
            if (!answer) {
                // This text would mean that a read had grown until memory ran out instead of
                // stopping at a limit.
                EXPECT_EQ(answer.error().message().find("bad_alloc"), std::string::npos) << answer.error().message();
            }
            EXPECT_TRUE(work_lock_is_free());
            fs::remove(map / file);
            test::write_bytes(map / file, kept);
        }
    }
    EXPECT_TRUE(commands::open_map(WorkLock::take(), "model"));
}

TEST_F(OutsideFilesTest, PictureImportRefusesASourceThatIsNoRegularFile) {
    for (const Standing& s : standings) {
        SCOPED_TRACE(s.what);
        const fs::path source = tmp / "pick/icon.png";
        put_in_place(source, s.stand, ReadKind::Picture);
        const std::string before = test::read_bytes(map / "modDesc.xml");
        auto done =
            commands::mod_picture_import(WorkLock::take(), "model", ModPictureKind::Icon, "mod", path_utf8(source));
        ASSERT_FALSE(done);
        // The refusal has to name the picture the user picked, in the form in which paths are
        // shown.
        EXPECT_NE(done.error().message().find(path_shown(source)), std::string::npos) << done.error().message();
        EXPECT_TRUE(work_lock_is_free());
        // A refused import must leave the mod's description byte for byte as it was.
        EXPECT_EQ(test::read_bytes(map / "modDesc.xml"), before);
    }
}

#endif
