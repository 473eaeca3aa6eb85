// A mod made on Windows names its files in whatever letter case: the descriptor is "ModDesc.xml",
// the map files and the icon stand in other spellings than the descriptor gives. Every command
// finds them as the game does and writes to the file that is there, never to a second spelling.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/moddesc.hpp"
#include "app/commands/mods.hpp"
#include "core/base/datadir.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/zipread.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/library.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::LocalAppData;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The descriptor and the map files refer to files in other letter cases than those stored:
// Icon.dds against icon.DDS, maps/mapb.xml against Maps/MapB.XML, and MapB's MAPS/MAP.I3D against
// Maps/Map.i3d. Both maps use that one scene. FS25_Other is declared as a dependency but used by
// no file, while FS25_Gone is used in Maps/Items.xml but not declared.
const std::vector<std::pair<std::string, std::string>> kModFiles = {
    {"ModDesc.xml",
     "<modDesc descVersion=\"92\">\n"
     "    <author>Me</author>\n"
     "    <version>1.0.0.0</version>\n"
     "    <title><en>Case</en></title>\n"
     "    <iconFilename>Icon.dds</iconFilename>\n"
     "    <dependencies>\n"
     "        <dependency>FS25_Other</dependency>\n"
     "    </dependencies>\n"
     "    <maps>\n"
     "        <map id=\"MapA\" configFilename=\"maps/mapA.xml\" defaultItemsXMLFilename=\"maps/items.xml\">\n"
     "            <title><en>Alpha</en></title>\n"
     "        </map>\n"
     "        <map id=\"MapB\" configFilename=\"maps/mapb.xml\">\n"
     "            <title><en>Beta</en></title>\n"
     "        </map>\n"
     "    </maps>\n"
     "</modDesc>\n"},
    {"icon.DDS", "old icon"},
    {"Maps/MapA.xml", "<map width=\"2048\">\n    <filename>maps/map.i3d</filename>\n</map>\n"},
    {"Maps/MapB.XML", "<map>\n    <filename>MAPS/MAP.I3D</filename>\n</map>\n"},
    {"Maps/Map.i3d", "<i3D name=\"Map.i3d\">\n    <Shape externalShapesFile=\"Map.i3d.shapes\"/>\n</i3D>\n"},
    {"Maps/Map.i3d.shapes", "shapes"},
    {"Maps/Items.xml", "<items>\n    <item filename=\"$moddir$FS25_Gone/a.xml\"/>\n</items>\n"},
};

// Every path that another one repeats in another letter case.
std::vector<std::string> second_spellings(const std::vector<std::string>& paths) {
    // Maps the lower-case form of a path to the spelling met first.
    std::map<std::string, std::string> seen;
    std::vector<std::string> repeats;
    for (const std::string& p : paths) {
        // emplace leaves an existing key alone and returns its position, so the report pairs the
        // first spelling with the later one: "ModDesc.xml" followed by "modDesc.xml" gives
        // "ModDesc.xml / modDesc.xml". A name listed twice in the same spelling is reported too.
        auto [it, fresh] = seen.emplace(to_lower_unicode(p), p);
        if (!fresh) repeats.push_back(it->second + " / " + p);
    }
    return repeats;
}

// The test parameter is both the library id of the mod and the form in which it is stored, so the
// strings "folder" and "zip" must match the ids saved in SetUp.
class LetterCaseCommands : public ::testing::TestWithParam<std::string> {
public:
    TempDir tmp;
    // Built from tmp, so tmp must stay declared above it: members are created in the order of
    // their declaration.
    LocalAppData env{tmp / "local"};
    fs::path data;
    fs::path folder = tmp / "maps/FS25_Case";
    fs::path zip = tmp / "maps/FS25_Case.zip";
    fs::path source = tmp / "pick/new.png";

    void SetUp() override {
        // Asked for here and not in an initializer of its own, so that env is already in place.
        data = app_data_dir().value();
        // The same list fills the folder and the zip, so both runs must give the same answers.
        for (const auto& [name, bytes] : kModFiles) tmp.write("maps/FS25_Case/" + name, bytes);
        test::make_zip(zip, kModFiles);
        tmp.write("pick/new.png", test::make_png(8, 8, {10, 20, 30, 255}));
        ASSERT_TRUE(test::save_lib_maps(
            data, {test::lib_entry("folder", folder, "folder", "Case"), test::lib_entry("zip", zip, "zip", "Case")}));
    }

    // The map's files as they now stand: in the folder, or in the zip.
    std::vector<std::string> map_files() {
        if (GetParam() == "folder") {
            const FileIndex index = list_files(folder).value();
            std::vector<std::string> out;
            for (const ListedFile& f : index.files) out.push_back(f.path);
            return out;
        }
        return zip_entry_names(zip).value();
    }

    // Loads the library anew on each call, so it shows what a command has stored. An unknown id
    // gives an empty entry, and a comparison of its title then fails with a readable message.
    MapEntry entry() {
        for (const MapEntry& e : load_library(data).maps)
            if (e.id == GetParam()) return e;
        return {};
    }
};

// One command and what it must answer; a failure is its error text.
struct LetterCaseCommandCase {
    std::string_view command;
    std::function<std::optional<std::string>(LetterCaseCommands&, const std::string&)> run;
};

// Turns success into nullopt, so that the test can compare with nullopt and print the error text
// when a command fails.
template <class T>
std::optional<std::string> error_of(const Result<T>& r) {
    if (r) return std::nullopt;
    return r.error().message();
}

// The order is part of the test, since the commands run one after another on the same mod.
// mods_list expects FS25_Gone undeclared and so stands before mods_declare; mods_remove then finds
// it in two files; map_option_remove takes out the map that map_option_add made.
std::vector<LetterCaseCommandCase> cases() {
    return {
        {"moddesc_get",
         [](LetterCaseCommands&, const std::string& id) {
             auto texts = commands::moddesc_get(WorkLock::take(), id);
             if (texts) {
                 EXPECT_EQ(texts->blocks.size(), 3u);
             }
             return error_of(texts);
         }},
        {"mods_list",
         [](LetterCaseCommands&, const std::string& id) {
             auto mods = commands::mods_list(WorkLock::take(), id);
             if (mods) {
                 EXPECT_EQ(mods->size(), 2u);
                 // FS25_Gone is known only from the $moddir$ path in Maps/Items.xml, so at this
                 // point it is listed but not declared.
                 for (const RequiredMod& m : *mods) EXPECT_EQ(m.declared, m.name == "FS25_Other") << m.name;
             }
             return error_of(mods);
         }},
        {"mods_declare",
         [](LetterCaseCommands&, const std::string& id) {
             auto added = commands::mods_declare(WorkLock::take(), id, {"FS25_Gone"});
             if (added) {
                 EXPECT_EQ(*added, 1u);
             }
             return error_of(added);
         }},
        {"map_options_get",
         [](LetterCaseCommands&, const std::string& id) {
             auto options = commands::map_options_get(WorkLock::take(), id);
             if (options) {
                 EXPECT_EQ(options->size(), 2u);
                 // MapA names maps/map.i3d and MapB names MAPS/MAP.I3D. Both must lead to
                 // Maps/Map.i3d, or i3d would be empty.
                 for (const MapOption& o : *options) EXPECT_TRUE(o.i3d) << o.map_id;
             }
             return error_of(options);
         }},
        {"map_option_select",
         [](LetterCaseCommands& t, const std::string& id) {
             auto selected = commands::map_option_select(WorkLock::take(), id, "MapB");
             if (selected) {
                 // The library entry was saved with the title "Case", so "Beta" proves that the
                 // choice of MapB refreshed it.
                 EXPECT_EQ(t.entry().title, "Beta");
             }
             return error_of(selected);
         }},
        {"mod_settings_get",
         [](LetterCaseCommands&, const std::string& id) {
             auto settings = commands::mod_settings_get(WorkLock::take(), id);
             if (settings) {
                 // The icon is given as the descriptor writes it, whereas the map files below are
                 // given as they are stored.
                 EXPECT_EQ(settings->icon, "Icon.dds");
                 const auto file_of = [&](std::size_t n) {
                     const auto& xml = settings->maps.at(n).map_xml;
                     // When there is no map_xml, the problem text takes the place of the file
                     // name, so a failed comparison shows the reason.
                     return xml ? xml->file : settings->maps[n].problem.value_or("");
                 };
                 EXPECT_EQ(file_of(0), "Maps/MapA.xml");
                 EXPECT_EQ(file_of(1), "Maps/MapB.XML");
             }
             return error_of(settings);
         }},
        {"mod_settings_save",
         [](LetterCaseCommands&, const std::string& id) {
             auto files = commands::mod_settings_save(WorkLock::take(), id,
                                                      {{"mod", "version", "1.0.0.1"},
                                                       {"map:0", "width", "4096"},
                                                       {"map:0", "defaultItemsXMLFilename", "MAPS/ITEMS.XML"}});
             if (files) {
                 // Three changes touch two files: the version and the defaultItemsXMLFilename
                 // attribute stand in the descriptor, the width in MapA's own file. The answer
                 // calls the descriptor modDesc.xml although it is stored as ModDesc.xml.
                 EXPECT_EQ(files->files, (std::vector<std::string>{"modDesc.xml", "Maps/MapA.xml"}));
             }
             return error_of(files);
         }},
        {"mod_picture",
         [](LetterCaseCommands&, const std::string& id) {
             auto view = commands::mod_picture(WorkLock::take(), id, ModPictureKind::Icon, "Icon.dds");
             if (view) {
                 EXPECT_EQ(view->file, "icon.DDS");
             }
             return error_of(view);
         }},
        {"mod_picture_import",
         [](LetterCaseCommands& t, const std::string& id) {
             auto imported =
                 commands::mod_picture_import(WorkLock::take(), id, ModPictureKind::Icon, "mod", t.source.string());
             if (imported) {
                 // The import keeps the descriptor's reference and writes to the stored icon.DDS,
                 // so no Icon.dds appears beside it.
                 EXPECT_EQ(imported->reference, "Icon.dds");
                 EXPECT_EQ(imported->file, "icon.DDS");
             }
             return error_of(imported);
         }},
        {"mods_remove",
         [](LetterCaseCommands&, const std::string& id) {
             auto removed = commands::mods_remove(WorkLock::take(), id, {"FS25_Gone"});
             if (removed) {
                 // The descriptor is in the list because mods_declare added FS25_Gone to it
                 // earlier. By now it refers to the items file as MAPS/ITEMS.XML, which must still
                 // lead to Maps/Items.xml.
                 EXPECT_EQ(removed->files, (std::vector<std::string>{"Maps/Items.xml", "modDesc.xml"}));
             }
             return error_of(removed);
         }},
        {"map_option_add",
         [](LetterCaseCommands&, const std::string& id) {
             auto added = commands::map_option_add(WorkLock::take(), id, {0, "MapC", "Gamma", "optC", true});
             if (added) {
                 // The copy's path mixes two spellings: the folder as the reference maps/map.i3d
                 // gives it, and the file name as stored in Map.i3d.
                 EXPECT_EQ(added->i3d, "maps/Map_optC.i3d");
                 EXPECT_EQ(added->created, (std::vector<std::string>{"optC/config/mapA.xml", "maps/Map_optC.i3d",
                                                                     "maps/Map_optC.i3d.shapes"}));
             }
             return error_of(added);
         }},
        {"map_option_remove",
         [](LetterCaseCommands&, const std::string& id) {
             // Indexes 0 and 1 are MapA and MapB, so the map added just before stands at 2.
             auto removed = commands::map_option_remove(WorkLock::take(), id, 2, "MapC");
             if (removed) {
                 // The same three files that map_option_add created: configuration, scene and
                 // shapes. MapA's scene stays.
                 EXPECT_EQ(removed->plan.files.size(), 3u);
             }
             return error_of(removed);
         }},
        {"moddesc_save",
         [](LetterCaseCommands&, const std::string& id) {
             TextChanges changes;
             changes.author = "You";
             auto saved = commands::moddesc_save(WorkLock::take(), id, changes);
             if (saved) {
                 EXPECT_TRUE(saved->changed);
             }
             return error_of(saved);
         }},
    };
}

TEST_P(LetterCaseCommands, EveryCommandFindsTheFilesThatAreThere) {
    const std::string id = GetParam();
    for (const LetterCaseCommandCase& c : cases()) {
        const std::optional<std::string> failed = c.run(*this, id);
        EXPECT_EQ(failed, std::nullopt) << c.command;
        // Checked after every command and not once at the end, so that the message names the
        // command that wrote a second spelling.
        EXPECT_EQ(second_spellings(map_files()), std::vector<std::string>{}) << c.command;
    }
    const std::vector<std::string> files = map_files();
    // A descriptor renamed to modDesc.xml would pass the check for repeats, so its old spelling is
    // looked for by itself.
    EXPECT_NE(std::find(files.begin(), files.end(), "ModDesc.xml"), files.end());
}

INSTANTIATE_TEST_SUITE_P(Maps, LetterCaseCommands, ::testing::Values("folder", "zip"));

}  // namespace
