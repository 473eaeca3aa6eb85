/*
 * Covers the way of a scanned pack into the library: select_pack_items trims it to the chosen
 * items and what they need, and save_pack copies their files from the map folder and stores the
 * result under the pack's id. The new pack is built in a ".saving" folder beside the old one and
 * swapped in by renaming, with the old one set aside as ".replaced". The tests hold save_pack to
 * two promises: edits made in the library survive a new save, and a save that fails or is refused
 * leaves the library as it was.
 */
#include "core/content/packs/save.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/store.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"
#include "support/system/hostpaths.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;
using test::TempDir;

// The designated initialisers below must name the members in this order, and the empty defaults
// let a spec leave out what its item lacks.
struct ItemSpec {
    std::string key;
    Keys files = {};
    Keys deps = {};
    Keys companions = {};
    Keys l10n = {};
};

Item spec_item(const ItemSpec& spec) {
    Item made;
    made.key = spec.key;
    // The key splits at its first colon: "crop:QUINOA" gives kind "crop" and name "QUINOA".
    // Without a colon both would be the whole key, since find returns npos, substr stops at the
    // end, and npos + 1 wraps to 0.
    made.kind = spec.key.substr(0, spec.key.find(':'));
    made.name = spec.key.substr(spec.key.find(':') + 1);
    made.files = spec.files;
    made.deps = spec.deps;
    made.companions = spec.companions;
    made.l10n = spec.l10n;
    return made;
}

// A crop that needs its fill type, which needs its pallet; the crop's foliage goes with the crop;
// a second fill type of its own. Texts: English for three items, German for the second fill type.
Pack valley_scan_pack() {
    Pack pack;
    pack.id = "Valley";
    pack.title = "Valley";
    // Tests address items by position, 0 for the crop and 4 for the second fill type, so new items
    // belong at the end. Two items share hud_quinoa.dds and two share fillType_quinoa, which the
    // copy count and the expected texts rely on.
    pack.items = {
        spec_item({.key = "crop:QUINOA",
                   .files = {"maps/foliage/quinoa/quinoa.xml", "maps/foliage/quinoa/quinoa_diffuse.dds"},
                   .deps = {"fill:QUINOA"},
                   .companions = {"foliage:QUINOA_HAULM"},
                   .l10n = {"fillType_quinoa"}}),
        spec_item({.key = "foliage:QUINOA_HAULM", .files = {"maps/foliage/quinoa/haulm.xml"}}),
        spec_item({.key = "fill:QUINOA",
                   .files = {"maps/fillTypes/hud_quinoa.dds"},
                   .deps = {"pallet:QUINOA_PALLET"},
                   .l10n = {"fillType_quinoa"}}),
        spec_item({.key = "pallet:QUINOA_PALLET",
                   .files = {"items/quinoaPallet/pallet.xml", "maps/fillTypes/hud_quinoa.dds"},
                   .l10n = {"pallet_quinoa"}}),
        spec_item({.key = "fill:GOATCHEESE",
                   .files = {"maps/fillTypes/hud_goatcheese.dds"},
                   .l10n = {"fillType_goatcheese"}}),
    };
    pack.l10n = {
        {"en",
         {{"fillType_quinoa", "Quinoa"}, {"pallet_quinoa", "Quinoa pallet"}, {"fillType_goatcheese", "Goat cheese"}}},
        {"de", {{"fillType_goatcheese", "Ziegenkäse"}}},
    };
    return pack;
}

Keys item_keys(const Pack& pack) {
    Keys keys;
    for (const Item& item : pack.items) keys.push_back(item.key);
    return keys;
}

TEST(SelectPackItems, KeepsTheChosenItemsWithWhatTheyNeedAndTheirTextsOnly) {
    // The kept and skipped keys are in the pack's order, not the order of choosing: the third case
    // chooses the cheese first but keeps the pallet first. A language with no remaining text goes
    // away, so "de" is expected only where the cheese is kept.
    const struct {
        const char* what;
        Keys chosen;
        Keys kept;
        Keys skipped;
        Keys crop_companions;
        PackTexts texts;
    } cases[] = {
        {"a crop brings its fill type and, through it, the pallet; its companion is dropped",
         {"crop:QUINOA"},
         {"crop:QUINOA", "fill:QUINOA", "pallet:QUINOA_PALLET"},
         {"foliage:QUINOA_HAULM", "fill:GOATCHEESE"},
         {},
         {{"en", {{"fillType_quinoa", "Quinoa"}, {"pallet_quinoa", "Quinoa pallet"}}}}},
        {"a chosen companion stays one; an unknown key is ignored",
         {"nothing:HERE", "foliage:QUINOA_HAULM", "crop:QUINOA"},
         {"crop:QUINOA", "foliage:QUINOA_HAULM", "fill:QUINOA", "pallet:QUINOA_PALLET"},
         {"fill:GOATCHEESE"},
         {"foliage:QUINOA_HAULM"},
         {{"en", {{"fillType_quinoa", "Quinoa"}, {"pallet_quinoa", "Quinoa pallet"}}}}},
        {"a dependency is not followed backwards",
         {"fill:GOATCHEESE", "pallet:QUINOA_PALLET"},
         {"pallet:QUINOA_PALLET", "fill:GOATCHEESE"},
         {"crop:QUINOA", "foliage:QUINOA_HAULM", "fill:QUINOA"},
         {},
         {{"en", {{"pallet_quinoa", "Quinoa pallet"}, {"fillType_goatcheese", "Goat cheese"}}},
          {"de", {{"fillType_goatcheese", "Ziegenkäse"}}}}},
        {"no chosen key names an item",
         {"crop:WHEAT"},
         {},
         {"crop:QUINOA", "foliage:QUINOA_HAULM", "fill:QUINOA", "pallet:QUINOA_PALLET", "fill:GOATCHEESE"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pack pack = valley_scan_pack();
        // This key must be gone afterwards: the list of skipped items is replaced, not added to.
        pack.skipped = {"stale:KEY"};
        select_pack_items(pack, c.chosen);
        EXPECT_EQ(item_keys(pack), c.kept);
        EXPECT_EQ(pack.skipped, c.skipped);
        EXPECT_EQ(pack.l10n, c.texts);
        for (const Item& kept : pack.items) {
            if (kept.key == "crop:QUINOA") {
                EXPECT_EQ(kept.companions, c.crop_companions);
            }
        }
    }
}

// A map folder holding every file of valley_pack, and the library root beside it.
class SavePack : public ::testing::Test {
protected:
    // The temporary folder must be declared before work and root, because members are initialised
    // in order of declaration and both paths are built from it.
    TempDir tmp;
    fs::path work = tmp / "maps/Valley";
    // Only the path is set here. The folder does not exist before the first save, which lets a
    // later test show that a refused save creates nothing.
    fs::path root = tmp / "library";

    void SetUp() override {
        // Each file holds "map " and its own path, so a stored copy shows where it came from.
        // Looping over a member of the returned pack keeps that temporary alive; a function
        // returning a reference to its items would not.
        for (const Item& item : valley_scan_pack().items)
            for (const std::string& file : item.files) test::write_bytes(work / file, "map " + file);
    }

    std::string stored(std::string_view rel) const { return test::read_bytes(root / "Valley/files" / rel); }

    // Every entry of the library root by name: a save leaves nothing but the pack folder behind.
    Keys root_entries() const {
        Keys names;
        for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // A pack already in the library, as the item editor leaves it: the crop edited, with a text
    // and its foliage XML changed in the pack.
    Pack edited_previous_pack() {
        // EXPECT is used because ASSERT returns without a value and so works only in functions
        // that return void.
        EXPECT_TRUE(save_pack(valley_scan_pack(), work, root));
        Pack previous = load_pack(root, "Valley").value();
        previous.items[0].edited = true;
        previous.items[0].title = "Quinoa (edited)";
        previous.l10n["en"]["fillType_quinoa"] = "Andean quinoa";
        previous.l10n["fr"]["fillType_quinoa"] = "Quinoa des Andes";
        EXPECT_TRUE(save_pack_json(root, previous));
        test::write_bytes(root / "Valley/files/maps/foliage/quinoa/quinoa.xml", "edited in the library");
        return previous;
    }
};

TEST_F(SavePack, WritesTheItemsWithTheirFilesAndTextsCopyingEachFileOnce) {
    // Copies of the lambda share this one list, so the test can read what any of them recorded.
    auto copied = std::make_shared<std::vector<fs::path>>();
    FileOps ops = real_file_ops();
    // The real function is captured before the assignment replaces it; calling through the
    // replaced member would lead back to this lambda.
    ops.copy_file = [copied, real = ops.copy_file](const fs::path& from, const fs::path& to) {
        copied->push_back(from);
        return real(from, to);
    };
    Pack pack = valley_scan_pack();
    select_pack_items(pack, {"crop:QUINOA"});
    {
        ScopedFileOps scoped(ops);
        ASSERT_TRUE(save_pack(pack, work, root));
    }

    const Pack saved = load_pack(root, "Valley").value();
    EXPECT_EQ(saved.items, pack.items);
    EXPECT_EQ(saved.skipped, pack.skipped);
    EXPECT_EQ(saved.l10n, pack.l10n);
    EXPECT_TRUE(saved.created.ends_with(" UTC")) << saved.created;
    // The pack handed in has no creation time, so the save itself must have set one, in this form
    // of 23 characters.
    EXPECT_EQ(saved.created.size(), std::string_view("2026-01-31 12:00:00 UTC").size()) << saved.created;
    // The fill type and the pallet share the picture: four files, four copies.
    EXPECT_EQ(copied->size(), 4u);
    for (std::string_view file : {"maps/foliage/quinoa/quinoa.xml", "maps/foliage/quinoa/quinoa_diffuse.dds",
                                  "maps/fillTypes/hud_quinoa.dds", "items/quinoaPallet/pallet.xml"})
        EXPECT_EQ(stored(file), "map " + std::string(file)) << file;
    EXPECT_FALSE(fs::exists(root / "Valley/files/maps/fillTypes/hud_goatcheese.dds"));
    EXPECT_EQ(root_entries(), Keys{"Valley"});
}

TEST_F(SavePack, ASecondSaveReplacesTheFirstAndKeepsLibraryEdits) {
    edited_previous_pack();
    // Both changed files belong to the edited crop, yet they end differently: the XML changed in
    // the library keeps the library's text, while the picture is taken anew from the map.
    test::write_bytes(work / "maps/foliage/quinoa/quinoa.xml", "map changed");
    test::write_bytes(work / "maps/foliage/quinoa/quinoa_diffuse.dds", "map picture changed");
    // Gone from the map since the first save: the old pack's copy comes along.
    fs::remove(work / "maps/fillTypes/hud_quinoa.dds");

    Pack pack = valley_scan_pack();
    select_pack_items(pack, {"crop:QUINOA"});
    ASSERT_TRUE(save_pack(pack, work, root));

    const Pack saved = load_pack(root, "Valley").value();
    EXPECT_EQ(item_keys(saved), (Keys{"crop:QUINOA", "fill:QUINOA", "pallet:QUINOA_PALLET"}));
    EXPECT_EQ(saved.items[0].title, "Quinoa (edited)");
    EXPECT_TRUE(saved.items[0].edited);
    // The edited item keeps the companion the first save gave it, the scan's choice aside.
    EXPECT_EQ(saved.items[0].companions, Keys{"foliage:QUINOA_HAULM"});
    EXPECT_EQ(saved.l10n.at("en").at("fillType_quinoa"), "Andean quinoa");
    EXPECT_EQ(saved.l10n.at("fr").at("fillType_quinoa"), "Quinoa des Andes");
    // The old pack is not merged in whole: the second fill type was not chosen this time, so its
    // German text and its picture go, although the old pack had both.
    EXPECT_FALSE(saved.l10n.contains("de"));
    EXPECT_EQ(stored("maps/foliage/quinoa/quinoa.xml"), "edited in the library");
    EXPECT_EQ(stored("maps/foliage/quinoa/quinoa_diffuse.dds"), "map picture changed");
    EXPECT_EQ(stored("maps/fillTypes/hud_quinoa.dds"), "map maps/fillTypes/hud_quinoa.dds");
    EXPECT_FALSE(fs::exists(root / "Valley/files/maps/fillTypes/hud_goatcheese.dds"));
    EXPECT_EQ(root_entries(), Keys{"Valley"});
}

TEST_F(SavePack, RefusesAnEmptyChoiceAndAnIdThatNamesNoFolder) {
    Pack none = valley_scan_pack();
    none.items.clear();
    Pack nameless = valley_scan_pack();
    nameless.id = "";
    const struct {
        const Pack* pack;
        std::string text;
    } cases[] = {
        {&none, "Nothing to save: this map adds nothing on top of the base game, or nothing was selected."},
        {&nameless, "Invalid library entry."},
    };
    for (const auto& c : cases) {
        const Status saved = save_pack(*c.pack, work, root);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), c.text);
    }
    // Both refusals come before any folder is made, the library root included.
    EXPECT_FALSE(fs::exists(root));
}

// Which step of the save fails, and the path its error names.
struct FailingPackStep {
    const char* what;
    std::function<bool(const test::FileOpCall&)> fails;
    std::string error_path;  // relative to the test folder
};

// Picks the calls of one kind whose source has the file name.
std::function<bool(const test::FileOpCall&)> calls_from(test::FileOpKind kind, std::string_view filename) {
    // The name is copied into a string because the returned function may outlive the text that the
    // view points to.
    return [kind, name = std::string(filename)](const test::FileOpCall& call) {
        return call.kind == kind && call.from.filename() == name;
    };
}

TEST_F(SavePack, AFailedStepKeepsThePreviousPackWhole) {
    const Pack previous = edited_previous_pack();
    const std::string previous_xml = stored("maps/foliage/quinoa/quinoa.xml");
    using test::FileOpKind;
    // The steps follow the course of the save: the new pack is gathered in Valley.saving, then the
    // old pack is moved away and the new one takes its name. Both rename failures name
    // library/Valley, which is the source of the first and the target of the second.
    const FailingPackStep steps[] = {
        {"copying a file", calls_from(FileOpKind::Copy, "pallet.xml"), "maps/Valley/items/quinoaPallet/pallet.xml"},
        {"writing pack.json", test::calls_of(FileOpKind::WriteFile), "library/Valley.saving/pack.json"},
        {"setting the old pack aside", calls_from(FileOpKind::Rename, "Valley"), "library/Valley"},
        {"renaming the new pack into place", calls_from(FileOpKind::Rename, "Valley.saving"), "library/Valley"},
    };
    // One previous pack serves all four steps, since each failure must leave it as it was.
    for (const FailingPackStep& step : steps) {
        SCOPED_TRACE(step.what);
        Status saved;
        {
            test::FailingFileOps failing({.where = step.fails});
            saved = save_pack(valley_scan_pack(), work, root);
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(test::slashed_text(saved.error().message()),
                  test::slashed(tmp / step.error_path) + ": Input/output error (os error 5)");
        // In the last step the old pack has already been moved aside, so the save must put it back
        // as well as clear away Valley.saving.
        EXPECT_EQ(load_pack(root, "Valley"), previous);
        EXPECT_EQ(stored("maps/foliage/quinoa/quinoa.xml"), previous_xml);
        EXPECT_EQ(root_entries(), Keys{"Valley"});
    }
}

TEST_F(SavePack, PutsBackAPackWhoseSwapWasCutOff) {
    const Pack previous = edited_previous_pack();
    // Cut off between setting the old pack aside and renaming the new one into place.
    fs::rename(root / "Valley", root / "Valley.replaced");
    test::write_bytes(root / "Valley.saving/files/half.dds", "half");

    // The save has to put Valley.replaced back before it looks for edits; otherwise there would
    // seem to be no earlier pack and the edited crop would be lost.
    ASSERT_TRUE(save_pack(valley_scan_pack(), work, root));
    const Pack saved = load_pack(root, "Valley").value();
    EXPECT_EQ(saved.items[0], previous.items[0]);
    EXPECT_EQ(stored("maps/foliage/quinoa/quinoa.xml"), "edited in the library");
    EXPECT_EQ(root_entries(), Keys{"Valley"});
}

TEST(CheckedStoredPath, RefusesPathsThatLeaveThePacksFilesFolder) {
    // An empty optional means the path is refused. Both kinds of slash separate, and dots are
    // resolved: in "maps/../../outside.xml" the first .. takes back maps and the second would
    // climb out. "maps/.." stays inside but resolves to the folder itself, so it names no file.
    const struct {
        std::string_view stored;
        std::optional<std::string> checked;
    } cases[] = {
        {"maps/a.xml", "maps/a.xml"},
        {"maps/./x/../a.xml", "maps/a.xml"},
        {"maps\\fill\\a.dds", "maps/fill/a.dds"},
        {"../outside.xml", std::nullopt},
        {"maps/../../outside.xml", std::nullopt},
        {"maps\\..\\..\\outside.xml", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\server\\share\\a.xml", std::nullopt},
        {"C:/Windows/a.xml", std::nullopt},
        {"c:a.xml", std::nullopt},
        {"", std::nullopt},
        {"maps/..", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = checked_stored_path(c.stored);
        if (c.checked) {
            EXPECT_EQ(checked, *c.checked) << c.stored;
        } else {
            ASSERT_FALSE(checked) << c.stored;
            EXPECT_EQ(checked.error().message(),
                      "The library entry names a file outside its files folder: \"" + std::string(c.stored) + "\".");
        }
    }
}

TEST_F(SavePack, RefusesStoredPathsOutsideThePackBeforeWritingAnything) {
    const Pack previous = edited_previous_pack();
    // An edited item read back from a pack whose "pack.json" names a file above the library.
    Pack tampered = previous;
    // From library/Valley/files the three steps up lead to the test folder, so this path reaches
    // the real outside.xml written below.
    tampered.items[0].files.push_back("../../../outside.xml");
    ASSERT_TRUE(save_pack_json(root, tampered));
    test::write_bytes(tmp / "outside.xml", "not the library's");

    // A scanned item naming such a file, saved under an id that has no pack yet.
    Pack scanned = valley_scan_pack();
    Pack climbing = valley_scan_pack();
    climbing.id = "Hills";
    climbing.items[4].files.push_back("maps/../../elsewhere.dds");
    // In the first case the scan is ordinary and the outside path comes in with the edited item
    // taken over from the stored pack. Hills has no stored pack, so there it comes from the
    // scanned item.
    for (const Pack* pack : {&scanned, &climbing}) {
        const Status saved = save_pack(*pack, work, root);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message().starts_with("The library entry names a file outside its files folder"))
            << saved.error().message();
        EXPECT_EQ(load_pack(root, "Valley"), tampered);
        // Neither a Hills folder nor a ".saving" one may be left, so the paths are checked before
        // the new pack takes shape on disk.
        EXPECT_EQ(root_entries(), Keys{"Valley"});
    }
    EXPECT_EQ(test::read_bytes(tmp / "outside.xml"), "not the library's");
}

}  // namespace
}  // namespace vrn
