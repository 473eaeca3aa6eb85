/*
 * Checks the two log fixes that make or rebuild binary layers of the map: an empty field layer in
 * place of one the game cannot read, and a heap layer widened when its type channels run out.
 * Small maps are built in a temporary folder, a planner is run on them, and the planned bytes are
 * decoded again instead of being compared with stored files. The planners return what is to be
 * written and leave the disk alone, which the tests check by looking at the files afterwards.
 */
#include "core/fixes/gamelog/fixes.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/tools.hpp"
#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModName = "FS25_FieldMap";
// Without extension, because the tests use the same layer both as .png and as .grle.
constexpr std::string_view kSprayRel = "maps/data/infoLayer_sprayLevel";

std::string logged(std::string_view rel) { return fmt::format("C:/Users/x/Documents/mods/{}/{}", kModName, rel); }

// A map whose ground density map is 1024 px and whose field ground XML names the spray level layer
// with the extension given.
struct FieldLayerMap {
    test::TempDir dir;
    LogFixContext context;

    explicit FieldLayerMap(std::string_view extension) {
        const fs::path mod = dir / std::string(kModName);
        test::LayerMapSpec spec = test::sound_layer_map(mod);
        // The new layer takes its size from this file, which is where the 1,024 x 1,024 px of the
        // expected texts come from.
        test::write_bytes(mod / "maps/data/terrainDetail_density.gdm", test::gdm_head(1024, 32, 10));
        test::write_bytes(mod / "maps/config/fieldGround.xml",
                          fmt::format("<fieldGround><densityMaps><sprayLevel filename=\"{}.{}\" numChannels=\"2\"/>"
                                      "</densityMaps></fieldGround>",
                                      kSprayRel, extension));
        // Must be added before the map is written below, or the map would not lead to the field
        // ground XML and the layer would count as one that nothing names.
        spec.map_body += "<fieldGround filename=\"maps/config/fieldGround.xml\"/>";
        context.files = test::write_layer_map(mod, spec);
        context.mod_name = std::string(kModName);
        // The real converter, built beside the program: the fix makes a .grle through it.
        if (auto exe = converter_exe_path_in(fs::path(VRN_APP_EXE).parent_path())) context.converter = *exe;
        // Beside the mod folder and not in it, so that working files do not become part of the
        // map.
        context.scratch = dir / "scratch";
    }
    // Where the layer lies on disk, used both to put a damaged file there and to check the path of
    // the planned write.
    fs::path layer(std::string_view extension) const {
        return dir / fmt::format("{}/{}.{}", kModName, kSprayRel, extension);
    }
};

std::vector<std::string> change_files(const LogFixPlan& plan) {
    std::vector<std::string> files;
    for (const LogFixChange& change : plan.result.changes) files.push_back(change.file);
    return files;
}

TEST(LogFixLayers, AnUnreadableFieldLayerIsPlannedAsAnEmptyLayerOfTheGroundsSize) {
    struct Case {
        const char* name;
        const char* extension;
        // Puts the layer file in its starting state, after the map is built and before the plan is
        // made. An empty function leaves the layer missing.
        std::function<void(const FieldLayerMap&)> prepare;
        const char* logged_rel;
        // False when the plan must hold no write and exactly one note that says why.
        bool writes;
        const char* note;  // the plan's note (nothing planned), or the change's first words
    };
    const Case cases[] = {
        {"missing png", "png", [](const FieldLayerMap&) {}, "maps/data/infoLayer_sprayLevel.png", true,
         "written as an empty layer of 1,024 x 1,024 px"},
        {"damaged png", "png", [](const FieldLayerMap& m) { test::write_bytes(m.layer("png"), "not a picture"); },
         "maps/data/infoLayer_sprayLevel.png", true,
         "replaced: the game cannot read it as an empty layer of 1,024 x 1,024 px"},
        {"damaged grle", "grle", [](const FieldLayerMap& m) { test::write_bytes(m.layer("grle"), "GRLE?"); },
         "maps/data/infoLayer_sprayLevel.grle", true, "replaced: the game cannot read it"},
        {"readable layer", "png",
         [](const FieldLayerMap& m) { test::write_bytes(m.layer("png"), test::png_head(1024, 1024)); },
         "maps/data/infoLayer_sprayLevel.png", false,
         "maps/data/infoLayer_sprayLevel.png is there and can be read now."},
        {"file no layer names", "png", [](const FieldLayerMap&) {}, "maps/data/other.png", false,
         "No field ground or weed layer of the map names maps/data/other.png now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldLayerMap map(c.extension);
        c.prepare(map);
        // A layer that needs no work is no error: the plan still succeeds, with a note in place of
        // a change.
        auto plan = plan_empty_field_layer(map.context, {logged(c.logged_rel)});
        ASSERT_TRUE(plan) << plan.error().message();
        if (!c.writes) {
            EXPECT_TRUE(plan->writes.empty());
            ASSERT_EQ(plan->result.notes.size(), 1u);
            // rfind with position 0 can match only at the start, so this tests for a prefix and
            // lets the rest of the text vary.
            EXPECT_EQ(plan->result.notes[0].rfind(c.note, 0), 0u) << plan->result.notes[0];
            continue;
        }
        ASSERT_EQ(plan->writes.size(), 1u);
        EXPECT_EQ(plan->writes[0].path, map.layer(c.extension));
        // The change names the file relative to the map, as the user sees it, while the write
        // above holds the full path.
        EXPECT_EQ(change_files(*plan), std::vector<std::string>{c.logged_rel});
        EXPECT_EQ(plan->result.changes[0].note.rfind(c.note, 0), 0u) << plan->result.changes[0].note;
        EXPECT_NE(plan->result.changes[0].note.find("for the spray level"), std::string::npos)
            << plan->result.changes[0].note;
        const std::string& bytes = plan->writes[0].bytes;
        // The two formats need different decoders, and the planned bytes must match the extension
        // that the map names, or the game would be given a file of the wrong kind.
        if (std::string_view(c.extension) == "png") {
            auto picture = decode_png_rgba(bytes);
            ASSERT_TRUE(picture) << picture.error().message();
            EXPECT_EQ(picture->width, 1024u);
            EXPECT_EQ(picture->height, 1024u);
            // Grey 0 is black, fully opaque.
            for (std::size_t i = 0; i < picture->pixels.size(); i += 4)
                ASSERT_TRUE(picture->pixels[i] == 0 && picture->pixels[i + 3] == 255) << i;
        } else {
            auto layer = decode_grle(bytes);
            ASSERT_TRUE(layer) << layer.error().message();
            EXPECT_EQ(layer->width, 1024u);
            EXPECT_TRUE(std::all_of(layer->pixels.begin(), layer->pixels.end(), [](auto v) { return v == 0; }));
        }
        // Planning wrote nothing.
        EXPECT_EQ(fs::exists(map.layer(c.extension)), std::string_view(c.name) != "missing png");
    }
}

// A heap layer of 6 type and 4 height channels (48 types in use, room for 63).
struct HeapLayerMap {
    test::TempDir dir;
    LogFixContext context;

    // Without the layer the i3d still names the density map, so the test shows that it is the
    // missing DetailLayer that stops the fix.
    explicit HeapLayerMap(bool with_layer = true) {
        const fs::path mod = dir / std::string(kModName);
        test::write_bytes(mod / "modDesc.xml", "<modDesc/>");
        test::write_bytes(mod / "maps/map.xml", "<map/>");
        const std::string layer = with_layer ? "<DetailLayer name=\"terrainDetailHeight\" densityMapId=\"3\" "
                                               "numDensityMapChannels=\"10\" compressionChannels=\"6\" "
                                               "heightFirstChannel=\"6\" heightNumChannels=\"4\"/>\n"
                                             : "";
        test::write_bytes(
            mod / "maps/map.i3d",
            "<i3D><Files><File fileId=\"3\" filename=\"data/densityMap_height.png\"/></Files>\n" + layer + "</i3D>\n");
        test::write_bytes(mod / "maps/data/densityMap_height.gdm",
                          test::make_gdm(test::gdm_layout(1, 5, {6, 10}), [](std::uint32_t x, std::uint32_t y) {
                              // The type is in the lower 6 bits and the height in the 4 above
                              // them. At x = 5, y = 4 the type is 5 and the height 9, which gives
                              // 5 + 9 * 64 = 581.
                              return (x % 40) | (((x + y) % 16) << 6);
                          }));
        context.files.mod_dir = mod;
        context.files.map_xml = mod / "maps/map.xml";
        context.files.map_i3d = mod / "maps/map.i3d";
        context.mod_name = std::string(kModName);
    }
};

TEST(LogFixLayers, AHeapLayerIsWidenedOnlyWhenTheTypesDoNotFit) {
    struct Case {
        const char* name;
        bool with_layer;
        std::uint64_t registered;
        std::vector<std::string> names;
        bool writes;
        const char* note;  // the first note when nothing is planned
    };
    const Case cases[] = {
        {"room enough", true, 10, {"STONE"}, false, "The map has room for 63 heap types now (6 type channels)"},
        {"no layer", false, 10, {"STONE"}, false, "The map's i3d has no terrainDetailHeight layer"},
        {"more than fit", true, 62, {"STONE", "WOODCHIPS"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapLayerMap map(c.with_layer);
        // Read before planning, to show at the end that the file on disk did not change.
        const std::string i3d_before = test::read_bytes(map.context.files.map_i3d);
        auto plan = plan_heap_layer(map.context, {c.names, c.registered});
        ASSERT_TRUE(plan) << plan.error().message();
        if (!c.writes) {
            EXPECT_TRUE(plan->writes.empty());
            ASSERT_FALSE(plan->result.notes.empty());
            EXPECT_EQ(plan->result.notes[0].rfind(c.note, 0), 0u) << plan->result.notes[0];
            continue;
        }
        // Seven type channels hold 127 types; the i3d entry and the density map both change.
        auto written = [&](std::string_view name) -> const PlannedWrite* {
            for (const PlannedWrite& w : plan->writes)
                if (w.path.filename() == name) return &w;
            return nullptr;
        };
        const PlannedWrite* i3d = written("map.i3d");
        const PlannedWrite* gdm = written("densityMap_height.gdm");
        // Both are needed together: a wider entry in the i3d with the old density map, or the
        // reverse, would make the game read heights as types.
        ASSERT_TRUE(i3d && gdm);
        EXPECT_NE(i3d->bytes.find("compressionChannels=\"7\""), std::string::npos) << i3d->bytes;
        EXPECT_NE(i3d->bytes.find("numDensityMapChannels=\"11\""), std::string::npos) << i3d->bytes;
        auto pixels = decode_gdm_image(gdm->bytes);
        ASSERT_TRUE(pixels) << pixels.error().message();
        // The old pixels can still be read from disk here because planning has not replaced the
        // file.
        const auto before =
            test::gdm_pixels(test::read_bytes(map.context.files.mod_dir / "maps/data/densityMap_height.gdm"));
        ASSERT_EQ(pixels->size(), before.size());
        // Types keep their numbers; heights move up past the wider type channels.
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ((*pixels).data()[i], (before[i] & 63u) | ((before[i] >> 6) << 7)) << i;
        EXPECT_EQ(test::read_bytes(map.context.files.map_i3d), i3d_before);
    }
}

}  // namespace
}  // namespace vrn
