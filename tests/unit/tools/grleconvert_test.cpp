// The converter program as the application runs it: from the folder where the application looks
// for it, through run_tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <elf.h>
#endif

#include "core/base/error.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/converter.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::built_converter;

// Separates two kinds of failure. A program that could not be run is recorded here and gives an
// empty result, so callers never dereference an error; a program that ran and reported failure
// comes back with ok false, which the failure test relies on.
ToolOutput run(std::vector<std::string> args) {
    auto out = run_tool(ToolCommand{built_converter(), std::move(args), std::nullopt}, "grleconvert");
    EXPECT_TRUE(out) << out.error().message();
    return out ? *out : ToolOutput{};
}

// A Windows console program ends its lines with "\r\n".
std::string first_line(const std::string& text) {
    // Without a line break find returns npos, and substr then yields the whole text. Cutting at
    // '\n' leaves a '\r' at the end, which the next line removes.
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::string s(const fs::path& p) { return p.string(); }

// The map gives one layer 9 channels, which need two bytes a pixel, and the other 20, more than
// the converter's 16. The farmlands entry names a .png, yet tests that write
// infoLayer_farmlands.grle expect its 9 channels, so the extension must not matter in the match.
constexpr const char* kGrleConvertI3d = R"(<i3D name="map">
  <Files>
    <File fileId="2" filename="maps/data/infoLayer_farmlands.png"/>
    <File fileId="3" filename="maps/data/infoLayer_wide.grle"/>
  </Files>
  <Scene><TerrainTransformGroup><Layers>
    <InfoLayer name="farmlands" fileId="2" numChannels="9"/>
    <InfoLayer name="wide" fileId="3" numChannels="20"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>)";

TEST(GrleConvertProgram, LayerToPngAndBackGivesTheSameFile) {
    test::TempDir dir;
    const fs::path i3d = dir.write("map.i3d", kGrleConvertI3d);
    struct Case {
        const char* name;
        std::uint8_t bpp;
        std::vector<std::string> option;  // the last two arguments of the way back
        const char* out_name;
        unsigned channels;  // of the layer written back
    };
    // Covers the ways the channel count can arrive: as a plain number, with a plus sign, from the
    // i3d by the output's file name, and, for a layer the i3d does not list, from the one byte a
    // pixel, which gives 8.
    const Case cases[] = {
        {"1 byte, 8 channels", 1, {"--channels", "8"}, "a.grle", 8},
        {"1 byte, 2 channels", 1, {"--channels", "2"}, "b.grle", 2},
        {"2 bytes, 9 channels", 2, {"--channels", "+9"}, "c.grle", 9},
        {"2 bytes from the i3d", 2, {"--i3d", s(i3d)}, "infoLayer_farmlands.grle", 9},
        {"1 byte, layer not in the i3d", 1, {"--i3d", s(i3d)}, "other.grle", 8},
    };
    for (const auto& c : cases) {
        // Values the layer's channels hold.
        auto pixels = test::farmland_pixels(512, 256, c.bpp, 5);
        // Cuts the values down to the bits the layer has, since the converter refuses larger ones.
        // With 2 channels the mask is (1 << 2) - 1 = 3, so a 5 becomes 5 & 3 = 1.
        for (auto& p : pixels) p = static_cast<std::uint16_t>(p & ((1u << c.channels) - 1));
        const std::string original = test::grle_file_from_runs(512, 256, c.bpp, test::runs_of(pixels));
        const fs::path layer = dir.write(std::string("in/") + c.out_name, original);
        const fs::path png = dir / (std::string(c.name) + ".png");

        const ToolOutput read = run({s(layer), s(png)});
        ASSERT_TRUE(read.ok) << c.name << ": " << read.text;
        // On the way to PNG the reported number is the storage width, not the channels in use: the
        // layer with 2 channels still says 8, and the one with 9 says 16.
        EXPECT_EQ(first_line(read.text), c.bpp == 1 ? "Channels: 8" : "Channels: 16") << c.name;
        const std::string png_bytes = test::read_bytes(png);
        EXPECT_EQ(*png_is_grey8(png_bytes), c.bpp == 1) << c.name;
        auto image = grle_image_from_png(png_bytes, c.bpp);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixels, pixels) << c.name;

        // The output keeps the layer's own file name, as --i3d looks the layer up by it. Its
        // folder is made first because the converter fails when the output folder does not exist.
        const fs::path back = dir / "out" / c.out_name;
        fs::create_directories(back.parent_path());
        std::vector<std::string> args = {s(png), s(back)};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const ToolOutput write = run(args);
        ASSERT_TRUE(write.ok) << c.name << ": " << write.text;
        EXPECT_EQ(first_line(write.text), "Channels: " + std::to_string(c.channels)) << c.name;
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a mismatch does not print two
        // binary files.
        EXPECT_TRUE(test::read_bytes(back) == original) << c.name;
    }
}

// Scratch, which the application reads back at once, is not flushed to the disk, but holds every
// byte a kept output holds, both ways.
TEST(GrleConvertProgram, AScratchOutputHoldsWhatAKeptOneHolds) {
    test::TempDir dir;
    const std::string original =
        test::grle_file_from_runs(512, 256, 2, test::runs_of(test::farmland_pixels(512, 256, 2, 5)));
    const fs::path layer = dir.write("in/layer.grle", original);
    std::string kept_png;
    // The kept run has to come first: it fills kept_png, which the scratch run is compared with.
    for (const bool scratch : {false, true}) {
        SCOPED_TRACE(scratch ? "scratch" : "kept");
        // Both functions take the same arguments, so the loop body is identical for the two and
        // any difference in the bytes comes from the function chosen.
        const auto convert = scratch ? run_converter_to_scratch : run_converter;
        const fs::path png = dir / (scratch ? "scratch.png" : "kept.png");
        const fs::path back = dir / (scratch ? "scratch.grle" : "kept.grle");
        auto read = convert(built_converter(), layer, png, {});
        // The first test asks whether the program could be run, the second whether it succeeded;
        // the message after it needs the same split, because there is no output text to read when
        // the run itself failed.
        ASSERT_TRUE(read && read->ok) << (read ? read->text : read.error().message());
        auto write = convert(built_converter(), png, back, {"--channels", "16"});
        ASSERT_TRUE(write && write->ok) << (write ? write->text : write.error().message());
        EXPECT_TRUE(test::read_bytes(back) == original);
        if (!scratch) kept_png = test::read_bytes(png);
        if (scratch) {
            EXPECT_TRUE(test::read_bytes(png) == kept_png);
        }
    }
}

TEST(GrleConvertProgram, DensityMapToPng) {
    test::TempDir dir;
    // One count on each side of 8, the most that fits a grey 8-bit PNG, so both picture kinds are
    // written.
    for (std::uint8_t channels : {std::uint8_t(5), std::uint8_t(12)}) {
        GdmHeader header;
        // The side is 2 to the power of the two logarithms added: 1 + 7 = 8 gives 256 pixels, the
        // size of the values array below.
        header.dim_log2 = 1;
        header.chunk_log2 = 7;  // 256 px
        header.max_bpp = 8;
        header.num_channels = channels;
        header.boundaries = {channels};
        std::vector<std::uint32_t> values(256 * 256);
        const std::uint32_t mask = (1u << channels) - 1;
        // Integer division makes runs of 300 equal pixels, which do not line up with the rows of
        // 256. The last pixel gives 65535 / 300 * 7 = 218 * 7 = 1526: with 12 channels it stays
        // 1526 and needs a second byte, with 5 it is masked to 22.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::uint32_t(i / 300 * 7) & mask;
        const fs::path gdm = dir.write("d.gdm", encode_gdm_image(header, values));
        const fs::path png = dir / "d.png";

        const ToolOutput out = run({s(gdm), s(png)});
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_EQ(first_line(out.text), "Channels: " + std::to_string(channels));
        const std::string png_bytes = test::read_bytes(png);
        EXPECT_EQ(*png_is_grey8(png_bytes), channels <= 8);
        // Read at two bytes a pixel for both counts, so one comparison serves the grey picture and
        // the wider one.
        auto image = grle_image_from_png(png_bytes, 2);
        ASSERT_TRUE(image);
        EXPECT_TRUE(std::equal(values.begin(), values.end(), image->pixels.begin())) << int(channels);
    }
}

TEST(GrleConvertProgram, FailuresExitWithAMessageAndWriteNothing) {
    test::TempDir dir;
    // A single run of 65536 pixels of value 3, exactly 256 x 256, makes a small valid file;
    // dropping its last byte then gives a damaged one.
    const std::string good = test::grle_file_from_runs(256, 256, 1, std::vector<test::GrleRun>{{3, 65536}});
    const fs::path damaged = dir.write("damaged.grle", good.substr(0, good.size() - 1));
    const fs::path text = dir.write("notes.grle", "just some text");
    // A Git LFS pointer is a short text that stands in a checkout for a file not yet fetched. It
    // gets a layer's name here and a picture's name below, as both kinds of input must be
    // recognised.
    const fs::path pointer =
        dir.write("pointer.grle", "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
    const fs::path pointer_png =
        dir.write("pointer.png", "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
    const fs::path i3d = dir.write("map.i3d", kGrleConvertI3d);
    std::vector<std::uint8_t> rgb(256 * 256 * 3, 0);
    // A colour picture carries the low byte of a value in red and the high byte in green. Index 1
    // is the green of pixel (0, 0), so the value is 1 * 256 + 0 = 256, the smallest that 8
    // channels cannot hold.
    rgb[1] = 1;  // value 256
    const fs::path wide = dir.write("wide.png", test::make_sample_png(256, 256, 3, rgb));
    // The buffer is used again for the next picture, so the first value has to be cleared or pixel
    // (0, 0) would be reported there too.
    rgb[1] = 0;
    // Three bytes a pixel and 256 pixels a row put pixel (7, 2) at 3 * (2 * 256 + 7). The value is
    // split into 600 % 256 = 88 in red and 600 / 256 = 2 in green, and 2 * 256 + 88 = 600.
    rgb[3 * (2 * 256 + 7)] = 600 % 256;
    rgb[3 * (2 * 256 + 7) + 1] = 600 / 256;  // value 600 at pixel (7, 2)
    const fs::path six_hundred = dir.write("600.png", test::make_sample_png(256, 256, 3, rgb));
    const fs::path farmlands = dir / "infoLayer_farmlands.grle";
    const fs::path layer = dir.write("good.grle", good);
    // All zeros fit any channel count, so in the cases that use this picture only the output's
    // name can be at fault.
    const fs::path grey =
        dir.write("grey.png", test::make_sample_png(256, 256, 1, std::vector<std::uint8_t>(256 * 256)));
    const fs::path odd = dir.write("odd.png", test::make_sample_png(300, 256, 1, std::vector<std::uint8_t>(300 * 256)));
    const fs::path out_png = dir / "out.png";
    const fs::path out_grle = dir / "out.grle";
    // Whole files a few kilobytes long that declare sides above the game's: refused before the
    // pixels are allocated (they would take gigabytes and many seconds).
    const fs::path huge_grle =
        dir.write("huge.grle",
                  test::grle_file_from_runs(32768, 32768, 2, std::vector<test::GrleRun>{{1, std::uint64_t{1} << 30}}));
    // The sizes 8 and 7 give a side of 2 to the power of 15 = 32768, twice the limit of 16384.
    const fs::path huge_gdm =
        dir.write("huge.gdm", test::gdm_bang_header(8, 7, 8, 8, 1, {}) + std::string(131072, '\0'));
    // 16640 is 65 * 256, the first multiple of 256 above 16384. The width thus passes the
    // multiple-of-256 rule and breaks the size limit alone.
    const fs::path huge_png =
        dir.write("huge.png", test::make_sample_png(16640, 256, 1, std::vector<std::uint8_t>(16640 * 256)));

    // The text in says is only a part of the message, enough to tell the reason for the failure
    // from the others. The output is the path that must not exist afterwards.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        fs::path output;
        const char* says;
    };
    // Many cases share one output path. That works because each must leave nothing behind: a file
    // written by one would also fail the later cases that name the same path.
    const Case cases[] = {
        {"damaged layer", {s(damaged), s(out_png)}, out_png, "damaged.grle: The GRLE file is damaged"},
        {"missing layer", {s(dir / "none.grle"), s(out_png)}, out_png, "none.grle"},
        {"not a layer", {s(text), s(out_png)}, out_png, "neither a GRLE nor a GDM"},
        {"Git LFS pointer", {s(pointer), s(out_png)}, out_png, "pointer.grle is a Git LFS pointer, not the file"},
        {"Git LFS pointer for a PNG", {s(pointer_png), s(out_grle), "--channels", "8"}, out_grle, "(git lfs pull)"},
        {"PNG without a layout", {s(wide), s(out_png)}, out_png, "with --i3d MAP.i3d or --channels N"},
        {"no output folder",
         {s(wide), s(dir / "no" / "out.grle"), "--channels", "16"},
         dir / "no" / "out.grle",
         "out.grle"},
        {"value too wide", {s(wide), s(out_grle), "--channels", "8"}, out_grle, "value 256 at pixel (0, 0)"},
        // Two bytes a pixel would store it, but the game reads 600 in 9 channels as 88.
        {"value beyond the channels",
         {s(six_hundred), s(out_grle), "--channels", "9"},
         out_grle,
         "value 600 at pixel (7, 2), but a layer of 9 channels holds values up to 511"},
        {"value beyond the i3d's channels",
         {s(six_hundred), s(farmlands), "--i3d", s(i3d)},
         farmlands,
         "value 600 at pixel (7, 2), but a layer of 9 channels holds values up to 511"},
        {"size not a multiple of 256", {s(odd), s(out_grle), "--channels", "8"}, out_grle, "300 x 256"},
        {"GRLE larger than the game's",
         {s(huge_grle), s(out_png)},
         out_png,
         "huge.grle: The GRLE layer is 32,768 x 32,768 pixels, larger than the game's layers (16,384 x 16,384 at most)"},
        {"GDM larger than the game's",
         {s(huge_gdm), s(out_png)},
         out_png,
         "huge.gdm: GDM: the density map is 32,768 x 32,768 pixels, larger than the game's (16,384 x 16,384 at most)"},
        {"PNG larger than the game's",
         {s(huge_png), s(out_grle), "--channels", "8"},
         out_grle,
         "huge.png: The PNG is 16,640 x 256 pixels, larger than the game's layers (16,384 x 16,384 at most)"},
        {"no channels", {s(wide), s(out_grle), "--channels", "0"}, out_grle, "from 1 to 16, not \"0\""},
        {"too many channels", {s(wide), s(out_grle), "--channels", "17"}, out_grle, "from 1 to 16"},
        {"channels not a number", {s(wide), s(out_grle), "--channels", "8x"}, out_grle, "from 1 to 16"},
        {"missing i3d", {s(wide), s(out_grle), "--i3d", s(dir / "none.i3d")}, out_grle, "none.i3d"},
        {"i3d with too many channels",
         {s(wide), dir.path().string() + "/infoLayer_wide.grle", "--i3d", s(i3d)},
         dir / "infoLayer_wide.grle",
         "has 20 channels"},
        // An output named for another format than the one written.
        {"layer to a .gdm name",
         {s(layer), s(dir / "out.gdm")},
         dir / "out.gdm",
         "out.gdm: this writes a PNG picture, so the output's name must end in .png."},
        {"layer to a .grle name", {s(layer), s(out_grle)}, out_grle, "must end in .png"},
        {"PNG to a .png name",
         {s(grey), s(dir / "back.png"), "--channels", "8"},
         dir / "back.png",
         "back.png: this writes a GRLE info layer, so the output's name must end in .grle."},
        {"PNG to a .gdm name",
         {s(grey), s(dir / "back.gdm"), "--channels", "8"},
         dir / "back.gdm",
         "must end in .grle"},
        {"one argument", {s(wide)}, out_grle, "Usage"},
        {"three arguments", {s(wide), s(out_grle), "--channels"}, out_grle, "Usage"},
        {"unknown option", {s(wide), s(out_grle), "--bits", "8"}, out_grle, "Usage"},
    };
    for (const auto& c : cases) {
        // The helper still expects the program to start and return output, so a converter that
        // cannot be run fails the test instead of passing as a refusal.
        const ToolOutput out = run(c.args);
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_NE(out.text.find(c.says), std::string::npos) << c.name << ": " << out.text;
        // The "Channels:" line belongs to a successful conversion, so it must not be printed
        // before the failure is found. The search is case-sensitive and so does not trip over
        // "--channels" in a message.
        EXPECT_EQ(out.text.find("Channels:"), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(c.output)) << c.name;
    }
}

// Windows hands a program's narrow argv over in the ANSI code page, which has neither letter.
TEST(GrleConvertProgram, PathsWithLettersOutsideTheCodePage) {
    test::TempDir dir;
    for (const char* folder : {"日本", "Ω maps", "Jörg ß"}) {
        const std::string base = std::string(folder) + "/";
        const fs::path i3d = dir.write(base + "map Ω.i3d", kGrleConvertI3d);
        // One run of 9s at two bytes a pixel fits the 9 channels the i3d gives, so the way back
        // can reproduce the file exactly.
        const std::string original = test::grle_file_from_runs(256, 256, 2, std::vector<test::GrleRun>{{9, 65536}});
        const fs::path layer = dir.write(base + "層 Ω.grle", original);
        const fs::path png = dir / (base + "層 Ω.png");
        const fs::path back = dir / (base + "infoLayer_farmlands.grle");

        // path_utf8 is used instead of s(), because path::string() on Windows converts to the
        // narrow code page, which cannot hold these names.
        const ToolOutput read = run({path_utf8(layer), path_utf8(png)});
        ASSERT_TRUE(read.ok) << folder << ": " << read.text;
        // The reported path must come out readable as well, not only the file itself end up under
        // the right name.
        EXPECT_NE(read.text.find(path_display(png)), std::string::npos) << folder << ": " << read.text;
        // Three such paths go in at once, the i3d among them, and the output's name has to match
        // the i3d entry for "Channels: 9" to appear.
        const ToolOutput write = run({path_utf8(png), path_utf8(back), "--i3d", path_utf8(i3d)});
        ASSERT_TRUE(write.ok) << folder << ": " << write.text;
        EXPECT_EQ(first_line(write.text), "Channels: 9") << folder;
        EXPECT_TRUE(test::read_bytes(back) == original) << folder;
    }
}

#if !defined(_WIN32)
// The shared libraries a 64-bit ELF program names (its DT_NEEDED entries), read from its file.
std::vector<std::string> needed_libraries(const std::string& elf) {
    // Copies a record out of the file's bytes, or returns false when it would run past the end.
    // Memcpy is needed because the bytes at a given offset need not be aligned for the type.
    auto at = [&elf]<class T>(std::uint64_t offset, T& out) {
        if (offset + sizeof(T) > elf.size()) return false;
        std::memcpy(&out, elf.data() + offset, sizeof(T));
        return true;
    };
    Elf64_Ehdr header{};
    // Anything that is not ELF gives an empty list, as do a broken segment table and a program
    // without a dynamic section. The caller has to treat empty as a failure.
    if (!at(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return {};
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!at(header.e_phoff + i * sizeof(Elf64_Phdr), segments[i])) return {};
    // The dynamic section gives the string table as an address in memory, not a place in the file,
    // so it is mapped through the loaded segment that holds it. For a segment at address 0x2000
    // and file offset 0x1000, address 0x2340 becomes 0x1340.
    auto offset_of = [&segments](std::uint64_t address) -> std::uint64_t {
        for (const auto& s : segments)
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
                return address - s.p_vaddr + s.p_offset;
        return 0;
    };
    const auto dynamic = std::ranges::find(segments, Elf64_Word{PT_DYNAMIC}, &Elf64_Phdr::p_type);
    if (dynamic == segments.end()) return {};
    std::vector<Elf64_Dyn> entries;
    std::uint64_t strings = 0;
    // The number of entries stored so far sets the next offset, so each push_back moves the
    // reading on. The loop ends at the DT_NULL entry or where the file stops.
    for (Elf64_Dyn d{}; at(dynamic->p_offset + entries.size() * sizeof(d), d) && d.d_tag != DT_NULL;) {
        entries.push_back(d);
        if (d.d_tag == DT_STRTAB) strings = offset_of(d.d_un.d_ptr);
    }
    // Names are resolved in a second pass because DT_NEEDED entries hold only offsets into the
    // string table, and the entry that locates the table may come after them.
    std::vector<std::string> names;
    for (const auto& d : entries)
        if (d.d_tag == DT_NEEDED && strings + d.d_un.d_val < elf.size())
            names.emplace_back(elf.c_str() + strings + d.d_un.d_val);
    return names;
}

// Each shared library loaded costs a small conversion its mapped and relocated pages: the converter
// carries the C++ runtime and the small libraries it calls, and loads only libspng (which Debian
// ships shared only), the zlib and maths libraries libspng loads anyway, and the C library.
TEST(GrleConvertProgram, LoadsOnlyTheSharedLibrariesItCannotCarry) {
    const std::vector<std::string> needed = needed_libraries(test::read_bytes(built_converter()));
    // Without this check an unreadable program would give no names, and the loop below would pass
    // having checked nothing.
    ASSERT_FALSE(needed.empty());
    const std::vector<std::string> allowed{"libspng.so.0", "libz.so.1", "libm.so.6", "libc.so.6",
                                           "ld-linux-x86-64.so.2"};
    // The test works one way only: every library named must be on the list, but one on the list
    // need not be named, so dropping a dependency does not break it.
    for (const std::string& name : needed) {
        // The sanitizers' runtimes come with a sanitized build.
        if (name.starts_with("libasan") || name.starts_with("libubsan")) continue;
        EXPECT_NE(std::ranges::find(allowed, name), allowed.end()) << name;
    }
}
#endif

}  // namespace
}  // namespace vrn
