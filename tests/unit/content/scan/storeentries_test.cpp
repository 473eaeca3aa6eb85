/*
 * Checks how the store entries of a map are collected from its own store list and from
 * modDesc.xml. read_store_list_entries starts the list, and add_moddesc_store_entries must run
 * after it, as it appends to what is there. Each entry pairs a normalised path as its key with the
 * element's text as written. find_store_entry then looks entries up by that key.
 */
#include "core/content/scan/storeentries.hpp"

#include <gtest/gtest.h>

#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ContentMap;

class StoreEntriesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::LocatedContentMap located;

    // located is a member, so the files and environment behind the context last as long as the
    // test that uses it.
    ScanContext context(const ContentMap& parts) {
        test::write_content_map(dir.path(), parts);
        located = test::locate_content_map(dir.path());
        auto ctx = open_scan_context(located.files, located.env);
        EXPECT_TRUE(ctx) << ctx.error().message();
        return std::move(*ctx);
    }

    static std::vector<std::string> keys(const StoreEntries& entries) {
        std::vector<std::string> out;
        for (const StoreEntry& entry : entries) out.push_back(entry.key);
        return out;
    }
};

TEST_F(StoreEntriesTest, TheMapsListComesFirstAndWinsOverTheDescriptor) {
    ScanContext ctx = context(test::sample_content_map());
    StoreEntries entries = read_store_list_entries(ctx);
    ASSERT_TRUE(add_moddesc_store_entries(ctx, entries));
    // The key is lower-cased and resolved, so "items/tractor/../press/press.xml" is listed as
    // "items/press/press.xml", while the entry's xml keeps the longer spelling.
    EXPECT_EQ(keys(entries), (std::vector<std::string>{"items/silo/silo.xml", "items/cheesepallet/cheesepallet.xml",
                                                       "items/press/press.xml"}));
    EXPECT_EQ(entries[0].xml, "<storeItem xmlFilename=\"items/silo/silo.xml\"/>");
    EXPECT_EQ(entries[2].xml, "<storeItem xmlFilename=\"items/tractor/../press/press.xml\"/>");
}

// "items/a.xml" and "items/A.xml" end up with the same key and both stay. Elements without a path,
// or not directly in the list, are skipped.
TEST_F(StoreEntriesTest, SkipsGamePathsPathsAboveTheMapAndNestedElementsButKeepsRepeats) {
    ContentMap parts;
    parts.store_list =
        "    <storeItem xmlFilename=\"$data/vehicles/tractor.xml\"/>\n"
        "    <storeItem xmlFilename=\"../other/x.xml\"/>\n"
        "    <storeItem/>\n"
        "    <group><storeItem xmlFilename=\"items/nested.xml\"/></group>\n"
        "    <storeItem xmlFilename=\"items/a.xml\"><!-- first --></storeItem>\n"
        "    <storeItem xmlFilename=\"items/A.xml\"/>";
    ScanContext ctx = context(parts);
    StoreEntries entries = read_store_list_entries(ctx);
    ASSERT_TRUE(add_moddesc_store_entries(ctx, entries));
    EXPECT_EQ(keys(entries), (std::vector<std::string>{"items/a.xml", "items/a.xml"}));
    // With two entries under one key, the first is found. The comment inside its element tells it
    // apart from the second.
    const StoreEntry* found = find_store_entry(entries, "items/a.xml");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->xml, "<storeItem xmlFilename=\"items/a.xml\"><!-- first --></storeItem>");
    EXPECT_EQ(find_store_entry(entries, "items/nested.xml"), nullptr);
}

TEST_F(StoreEntriesTest, AnUnreadableDescriptorFailsAndAMalformedOneAddsNothing) {
    ContentMap parts;
    parts.moddesc_store_items = "        <storeItem xmlFilename=\"items/b.xml\"/>";
    ScanContext ctx = context(parts);
    StoreEntries entries;
    ASSERT_TRUE(add_moddesc_store_entries(ctx, entries));
    EXPECT_EQ(keys(entries), std::vector<std::string>{"items/b.xml"});

    // A descriptor that can be read but not parsed counts as one without entries, so the call
    // still succeeds.
    test::write_bytes(dir / "modDesc.xml", "<modDesc><storeItems>");
    // Cleared so that the entry from the first call cannot hide whether the malformed descriptor
    // adds something.
    entries.clear();
    ASSERT_TRUE(add_moddesc_store_entries(ctx, entries));
    EXPECT_TRUE(entries.empty());

    // A missing descriptor, by contrast, is an error for the caller.
    std::filesystem::remove(dir / "modDesc.xml");
    EXPECT_FALSE(add_moddesc_store_entries(ctx, entries));
}

}  // namespace
}  // namespace vrn
