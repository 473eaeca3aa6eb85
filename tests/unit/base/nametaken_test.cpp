/*
 * Checks how a path is found to be taken by an entry already on disk whose name differs only in
 * letter case. This matters on file systems that keep such names apart, since the files may later
 * be used on one that does not.
 */
#include "core/base/nametaken.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/system/filecase.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

TEST(NameTaken, ANameInAnotherLetterCaseIsTaken) {
    // Where the system itself ignores case, both spellings already open the same entry.
    if (test::file_names_ignore_case()) GTEST_SKIP() << "this file system holds one of the two names";
    test::TempDir dir;
    dir.write("maps/data/infoLayer_NavigationCollision.grle", "painted");
    dir.write("maps/Ärger.xml", "<a/>");
    fs::create_directories(dir / "maps/Config");
    const struct {
        std::string asked;
        std::optional<std::string> taken_by;  // relative to the folder
    } cases[] = {
        {"maps/data/infoLayer_NavigationCollision.grle", "maps/data/infoLayer_NavigationCollision.grle"},
        {"maps/data/infolayer_navigationcollision.grle", "maps/data/infoLayer_NavigationCollision.grle"},
        {"maps/ärger.xml", "maps/Ärger.xml"},  // letter case beyond ASCII
        {"maps/config", "maps/Config"},        // a folder takes a name too
        {"maps/data/infoLayer_navigationCollision.png", std::nullopt},
        {"maps/none/x.xml", std::nullopt},  // no such folder
    };
    for (const auto& c : cases) {
        const auto entry = entry_taking_name(dir / c.asked);
        // Stops the test on a mismatch, so taken_by surely has a value when it is read below.
        ASSERT_EQ(entry.has_value(), c.taken_by.has_value()) << c.asked;
        EXPECT_EQ(name_taken(dir / c.asked), c.taken_by.has_value()) << c.asked;
        if (entry) {
            // The entry must carry its spelling on disk, not the one asked for.
            EXPECT_EQ(entry->lexically_relative(dir.path()).generic_string(), *c.taken_by) << c.asked;
        }
    }
}

}  // namespace
}  // namespace vrn
