#include "core/formats/peversion.hpp"

#include <gtest/gtest.h>

#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::make_pe;
using test::PeFixLayout;
using test::PeFixOptions;

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(PeVersion, ReadsFixedFileVersionOfBothImageKinds) {
    for (bool plus : {true, false}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        PeFixOptions o;
        o.pe32_plus = plus;
        o.version = {10, 0, 3, 65535};
        EXPECT_EQ(pe_image_version(make_pe(o)), (PeFileVersion{10, 0, 3, 65535}));
    }
}

TEST(PeVersion, ReadsFromFileOnDisk) {
    test::TempDir dir;
    PeFixOptions o;
    o.version = {9, 0, 6, 1};
    const auto exe = test::write_pe(dir / "editor.exe", o);
    EXPECT_EQ(pe_file_version(exe), (PeFileVersion{9, 0, 6, 1}));
    EXPECT_EQ(pe_file_version(dir / "missing.exe"), std::nullopt);
    EXPECT_EQ(pe_file_version(dir.path()), std::nullopt);
}

TEST(PeVersion, NoUsableResource) {
    PeFixOptions no_version;
    no_version.with_version = false;
    PeFixOptions bad_signature;
    bad_signature.signature = 0xFEEF04BC;
    PeFixOptions short_value;
    short_value.value_length = 51;
    for (const auto& o : {no_version, bad_signature, short_value})
        EXPECT_EQ(pe_image_version(make_pe(o)), std::nullopt);
    EXPECT_EQ(pe_image_version(std::string_view{}), std::nullopt);
    EXPECT_EQ(pe_image_version(std::string_view("MZ")), std::nullopt);
    EXPECT_EQ(pe_image_version(std::string(4096, 'x')), std::nullopt);
}

TEST(PeVersion, DamagedOffsetsAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const std::size_t sec = PeFixLayout::section_table_pe32_plus;
    const Case cases[] = {
        {"PE header past the end", PeFixLayout::pe_offset_field, 0xFFFFFFF0u},
        {"PE header offset wraps", PeFixLayout::pe_offset_field, 0xFFFFFFFFu},
        {"not PE", PeFixLayout::pe_header, 0x00004550u ^ 0x1u},
        {"unknown optional header magic", PeFixLayout::optional_header, 0x0107},
        {"no sections", PeFixLayout::section_count, 0x00000000u | (240u << 16)},
        {"many sections, table past the end", PeFixLayout::section_count, 0xFFFFu | (240u << 16)},
        {"resource RVA outside every section", PeFixLayout::resource_rva_field(true), 0x9000},
        {"resource RVA at the section's very end", PeFixLayout::resource_rva_field(true), 0x1000 + 0x200 - 8},
        {"raw data pointer past the end", sec + 20, 0x7FFFFFF0u},
        {"huge directory entry count", PeFixLayout::rsrc_raw + 12, 0xFFFFFFFFu},
        {"type subdirectory offset wild", PeFixLayout::rsrc_raw + 28, 0x8FFFFFF0u},
        {"language leaf offset wild", PeFixLayout::rsrc_raw + 0x48 + 20, 0x7FFFFFF0u},
        {"data RVA wild", PeFixLayout::rsrc_raw + 0x60, 0xFFFFFFF0u},
        {"data size wild", PeFixLayout::rsrc_raw + 0x64, 0xFFFFFFFFu},
        {"data size too small", PeFixLayout::rsrc_raw + 0x64, 60},
        {"wrong key", PeFixLayout::version_block + 6, 0x00530057u},
    };
    const std::string good = make_pe();
    ASSERT_TRUE(pe_image_version(good));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = good;
        put32(img, c.at, c.value);
        EXPECT_EQ(pe_image_version(img), std::nullopt);
    }
}

TEST(PeVersion, EveryTruncationIsRefusedSafely) {
    const std::string img = make_pe();
    for (std::size_t len = 0; len < img.size(); ++len) {
        // The fixed file information ends 92 bytes into the block; anything shorter must fail.
        const auto v = pe_image_version(std::string_view(img).substr(0, len));
        if (len < PeFixLayout::version_block + 92) {
            EXPECT_EQ(v, std::nullopt) << len;
        }
    }
}

}  // namespace
}  // namespace vrn
