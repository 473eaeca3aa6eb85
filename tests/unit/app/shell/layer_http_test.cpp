// The layer values form over HTTP against the real program: a binary answer out, a raw body with
// its two headers in, saved into a zipped map under a backup.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/formats/grle.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/library.hpp"
#include "support/app/apprun.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/scopedenv.hpp"
#include "support/maps/model_map.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kToken = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The file name is relative to the map's own folder: this text becomes maps/map.i3d, so
// data/info.grle is the archive entry maps/data/info.grle, the path the requests below use.
constexpr const char* kLayerHttpI3d = R"(<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files><File fileId="1" filename="data/info.grle"/></Files>
  <Scene><TerrainTransformGroup><Layers>
    <InfoLayer name="info" fileId="1" numChannels="8"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>
)";

// The program with a library of one zipped map whose info layer is 256 px, value 2 on its
// diagonal.
class LayerHttpTest : public ::testing::Test {
protected:
    // Declared before app and so destroyed after it: the folder outlives the AppRun that works in
    // it.
    TempDir tmp;
    std::unique_ptr<test::AppRun> app;
    int port = 0;

    // Builds the zipped map and its library entry first and starts the program last. A fatal
    // failure here keeps the test body from running, so the tests can rely on a valid port.
    void SetUp() override {
        {
            // Holds for this block only, so that app_data_dir() finds the folder under tmp. The
            // program gets the same folder through options.local_app_data below; the two must stay
            // equal, or it would not see the library saved here.
            const test::ScopedEnv local("LOCALAPPDATA", (tmp / "local").string());
            test::write_model_map(tmp / "src");
            GrleImage image{256, 256, 1, std::vector<std::uint16_t>(256 * 256, 0)};
            // Pixel (i, i) lies at i * 256 + i = i * 257; the last one, 255 * 257 = 65535, is the
            // last pixel of the image.
            for (std::uint32_t i = 0; i < 256; ++i) image.pixels[i * 257] = 2;
            std::vector<std::pair<std::string, std::string>> entries;
            for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) {
                // Names are relative to the source folder with forward slashes on every system,
                // which the comparison with maps/map.i3d below needs.
                if (e.is_regular_file())
                    entries.emplace_back(fs::relative(e.path(), tmp / "src").generic_string(),
                                         test::read_bytes(e.path()));
            }
            for (auto& [name, bytes] : entries)
                if (name == "maps/map.i3d") bytes = kLayerHttpI3d;
            entries.emplace_back("maps/data/info.grle", encode_grle(image).value());
            fs::create_directories(tmp / "mods");
            test::make_zip(tmp / "mods/LayerMap.zip", entries);
            ASSERT_TRUE(test::save_lib_maps(
                app_data_dir().value(), {test::lib_entry("layers", tmp / "mods/LayerMap.zip", "zip", "Layer Map")}));
        }
        test::AppRunOptions options;
        options.exe = VRN_APP_EXE;
        options.local_app_data = tmp / "local";
        options.token = kToken;
        options.test_commands = false;
        app = std::make_unique<test::AppRun>(std::move(options));
        port = app->port();
        ASSERT_GT(port, 0) << app->first_line();
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        return c;
    }
    // The result is empty when no answer came at all, so callers assert it before they read status
    // or body. An error status still counts as an answer.
    httplib::Result invoke(std::string_view name, const std::string& body) const {
        return client().Post(("/invoke/" + std::string(name)).c_str(), {{"x-vrn-token", kToken}}, body,
                             "application/json");
    }
    // The headers are taken by value: the token goes into a copy and the caller's set stays as it
    // was, without it.
    httplib::Result paint(const std::string& body, httplib::Headers headers,
                          const char* type = "application/octet-stream") const {
        headers.emplace("x-vrn-token", kToken);
        return client().Post("/invoke/layer_paint_save", headers, body, type);
    }
};

constexpr const char* kValuesArgs = R"({"id": "layers", "path": "maps/data/info.grle"})";

TEST_F(LayerHttpTest, ValuesTravelAsBytesAndAPaintedSaveComesBack) {
    auto res = invoke("layer_values", kValuesArgs);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
    std::string body = res->body;
    // A head of 12 bytes, then one byte a pixel: 12 + 65536 = 65548 bytes.
    ASSERT_EQ(body.size(), 12u + 256 * 256);
    // The head holds three little-endian 32-bit numbers, here 256, 256 and 1. The length is given
    // because the text contains zero bytes and would otherwise end at the first.
    EXPECT_EQ(body.substr(0, 12), std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x01\x00\x00\x00", 12));
    // Index 257 after the head is row 1, column 1, the second pixel of the diagonal.
    EXPECT_EQ(body[12 + 257], '\x02');

    // Columns 1 and 2 of row 0 lie off the diagonal, so both change from 0 to 7.
    body[12 + 1] = '\x07';
    body[12 + 2] = '\x07';
    // The layer path travels percent-encoded, once as %2F and once as %2f: both must come back as
    // a slash, as the backup's action below shows.
    res = paint(body, {{"x-map", "layers"}, {"x-layer", "maps%2Fdata%2finfo.grle"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const nlohmann::json saved = nlohmann::json::parse(res->body);
    EXPECT_EQ(saved["applied"], true);
    EXPECT_EQ(saved["identical"], false);
    EXPECT_TRUE(saved["changed_pixels"].is_null());

    auto again = invoke("layer_values", kValuesArgs);
    ASSERT_TRUE(again);
    // Compares head and all pixels, so a save that also disturbed an unpainted value would fail
    // here.
    EXPECT_EQ(again->body, body);

    auto backups = invoke("backups_list", R"({"id": "layers"})");
    ASSERT_TRUE(backups);
    const nlohmann::json list = nlohmann::json::parse(backups->body)["items"];
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["action"], "Paint maps/data/info.grle");
}

TEST_F(LayerHttpTest, MalformedPaintRequestsAreRefusedAtOnce) {
    // A full head and four more bytes, all zero: long enough that the missing header is what gets
    // reported, not a short body.
    const std::string four(12 + 4, '\0');
    struct Case {
        httplib::Headers headers;
        std::string body;
        const char* text;
        const char* type = "application/octet-stream";
    };
    // The 11 zero bytes are one short of the head. The bodies for the map "gone" are a whole head
    // of 0, 0 and 1 with no pixels, so they get as far as the search for the map.
    const Case cases[] = {
        {{{"x-map", "layers"}}, four, "Missing x-layer."},
        {{{"x-layer", "a"}}, four, "Missing x-map."},
        {{{"x-map", "layers"}, {"x-layer", "maps/data/info.grle"}},
         std::string(11, '\0'),
         "The edited layer is incomplete."},
        {{{"x-map", "gone"}, {"x-layer", "a"}},
         std::string("\0\0\0\0\0\0\0\0\x01\0\0\0", 12),
         "That map is no longer in the manager."},
        // The same bytes as a JSON array reach the map; a JSON body that is no array of bytes does not.
        {{{"x-map", "gone"}, {"x-layer", "a"}},
         "[0,0,0,0, 0,0,0,0, 1,0,0,0]",
         "That map is no longer in the manager.",
         "application/json"},
        {{{"x-map", "layers"}, {"x-layer", "maps/data/info.grle"}},
         R"({"width": 0})",
         "The edited layer did not arrive as data.",
         "application/json"},
    };
    for (const Case& c : cases) {
        auto res = paint(c.body, c.headers, c.type);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(res->body, c.text);
    }
}

TEST_F(LayerHttpTest, PicturesAnswerJsonAndRefuseBadFieldIndices) {
    // Pictures are read without the work lock, so they never make the working copy: until a
    // command under the lock has made it, they say it is missing.
    auto res = invoke("layer_picture", R"({"id": "layers", "path": "maps/data/info.grle", "field": null})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, stale_working_copy_text);
    // Makes the working copy. Only the arrival of an answer is checked here; the status 200 of the
    // next picture shows that the copy exists.
    ASSERT_TRUE(invoke("data_layers", R"({"id": "layers"})"));

    res = invoke("layer_picture", R"({"id": "layers", "path": "maps/data/info.grle", "field": null})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // The ordered variant keeps the keys as they stand in the answer, where plain json would sort
    // them, so the comparison below also fixes their order.
    const auto pic = nlohmann::ordered_json::parse(res->body);
    std::vector<std::string> keys;
    for (auto it = pic.begin(); it != pic.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "width", "height", "legend", "legend_title", "grid", "grid_size",
                                              "filled", "fields", "field"}));
    // The diagonal's 256 pixels are the ones that are not 0, and their value 2 heads the legend.
    EXPECT_EQ(pic["filled"], 256);
    EXPECT_EQ(pic["legend"][0]["label"], "2");

    // A null field was accepted above; a negative one is refused while the arguments are read.
    // Only the start of the message is compared.
    res = invoke("layer_picture", R"({"id": "layers", "path": "maps/data/info.grle", "field": -1})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(res->body.starts_with("invalid args `field` for command `layer_picture`")) << res->body;
}

}  // namespace
}  // namespace vrn
