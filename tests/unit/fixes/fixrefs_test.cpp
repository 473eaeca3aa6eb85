/*
 * Checks both directions of reference handling: reading a text in a holder into the listed file it
 * means, and writing a new text once that file has another fate. Reading also yields a form that
 * records how the reference was written, and writing takes such a form so the new text keeps the
 * style of the old. Both run as tables of cases, the reading ones against an index built from bare
 * paths. A last test covers knowing info layers by file name.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/fixrefs.hpp"

namespace vrn {
namespace {

using Kind = ReferenceForm::Kind;

// Each path gets the same size of 1, since the cases here turn on names alone.
FileIndex index_of(std::vector<std::string> paths) {
    std::vector<ListedFile> files;
    for (auto& path : paths) files.push_back({std::move(path), 1});
    return make_file_index(std::move(files));
}

struct ResolveCase {
    std::string_view text;
    std::string_view holder;
    std::optional<std::string_view> target;  // map path of the file meant; none when nothing is
    Kind kind = Kind::FromTop;
    std::string_view prefix = {};
};

TEST(FixReferences, ResolvesEachFormToTheListedFile) {
    const FileIndex index = index_of({"a.dds", "maps/map.xml", "maps/textures/a.dds", "textures/a.dds",
                                      "textures/b.dds", "OtherMod/a.dds", "tex/c.dds"});
    // The holder's folder is tried before the top of the map: textures\a.dds in maps/map.xml means
    // maps/textures/a.dds though textures/a.dds exists too, while textures/b.dds falls back to the
    // top. $MAPDIR$ in capitals is not recognized, but the map's folder name after $moddir$
    // matches in any case, and the prefix keeps the spelling of the text. A backslash that ends a
    // prefix is recorded as a slash.
    const std::vector<ResolveCase> cases = {
        {"$data/x.dds", "maps/map.xml", std::nullopt},
        {"$DATA/x.dds", "maps/map.xml", std::nullopt},
        {"$MAPDIR$/textures/a.dds", "maps/map.xml", std::nullopt},
        {"$moddir$MyMap", "maps/map.xml", std::nullopt},
        {"http://example.com/a.dds", "maps/map.xml", std::nullopt},
        {"../a.dds", "top.xml", std::nullopt},
        {"textures/missing.dds", "maps/map.xml", std::nullopt},
        {"$mapdir$textures/a.dds", "maps/map.xml", "textures/a.dds", Kind::Prefixed, "$mapdir$"},
        {"$mapdir$//textures/a.dds", "maps/map.xml", "textures/a.dds", Kind::Prefixed, "$mapdir$//"},
        {"$mapdir$\\textures\\a.dds", "maps/map.xml", "textures/a.dds", Kind::Prefixed, "$mapdir$/"},
        {"$moddir$mymap/a.dds", "maps/map.xml", "a.dds", Kind::Prefixed, "$moddir$mymap/"},
        {"$moddir$textures/a.dds", "maps/map.xml", "textures/a.dds", Kind::Prefixed, "$moddir$"},
        {"$moddir$OtherMod/a.dds", "maps/map.xml", "OtherMod/a.dds", Kind::Prefixed, "$moddir$"},
        {"$moddir$MyMap/tex/../textures/b.dds", "maps/map.xml", "textures/b.dds", Kind::Prefixed, "$moddir$MyMap/"},
        {"textures\\a.dds", "maps/map.xml", "maps/textures/a.dds", Kind::Relative},
        {"textures/b.dds", "maps/map.xml", "textures/b.dds", Kind::FromTop},
        {"../textures/B.DDS", "maps/map.xml", "textures/b.dds", Kind::Relative},
        {"tex/c.png", "top.xml", "tex/c.dds", Kind::Relative},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = resolve_ref_from_file(index, "MyMap", c.text, c.holder);
        if (!c.target) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        // Comparing paths rather than numbers keeps the cases free of the order inside the index.
        EXPECT_EQ(index.files[got->index].path, *c.target);
        EXPECT_EQ(got->form, (ReferenceForm{c.kind, std::string(c.prefix)}));
    }
}

TEST(FixReferences, OtherModsFolderWithoutAMapFileResolvesToNothing) {
    // OtherMod is neither the map's folder name nor a folder in the index, so the a.dds at the top
    // must not be taken for it.
    EXPECT_FALSE(resolve_ref_from_file(index_of({"a.dds"}), "MyMap", "$moddir$OtherMod/a.dds", "map.xml"));
}

struct MakeCase {
    std::string_view old_text;
    ReferenceForm form;
    std::string_view old_target;
    std::string_view holder;
    FileFate fate;
    std::string_view expected;
};

TEST(FixReferences, WritesTheNewTextInTheOldForm) {
    using F = FileFate::Kind;
    // The new text keeps the old extension (tex/a.png becomes new/a.png though the file is a
    // .dds), a $mapdir$/ prefix, and backslashes if the old text had no forward slash. A relative
    // text is counted from the holder, ignoring case: Maps/sub/map.xml reaches maps/a2.dds with
    // one climb. A game file is written after $data/, replacing a relative path or a prefix alike.
    // Names are escaped for XML, and a removed file leaves the text as it was.
    const std::vector<MakeCase> cases = {
        {"../textures/a.dds",
         {Kind::Relative, {}},
         "textures/a.dds",
         "maps/data/map.xml",
         {F::Moved, "maps/textures/a.dds"},
         "../textures/a.dds"},
        {"textures/a.dds", {Kind::Relative, {}}, "textures/a.dds", "map.i3d", {F::Moved, "new/a.dds"}, "new/a.dds"},
        {"a.dds",
         {Kind::Relative, {}},
         "maps/a.dds",
         "maps/map.xml",
         {F::Merged, "shared/x/a.dds"},
         "../shared/x/a.dds"},
        {"a.dds", {Kind::Relative, {}}, "maps/a.dds", "Maps/sub/map.xml", {F::Moved, "maps/a2.dds"}, "../a2.dds"},
        {"tex/a.png", {Kind::Relative, {}}, "tex/a.dds", "a.xml", {F::Moved, "new/a.dds"}, "new/a.png"},
        {"$mapdir$/t/a.dds",
         {Kind::Prefixed, "$mapdir$/"},
         "t/a.dds",
         "maps/map.xml",
         {F::Moved, "x/a.dds"},
         "$mapdir$/x/a.dds"},
        {"t/a.dds", {Kind::FromTop, {}}, "t/a.dds", "maps/map.xml", {F::Merged, "u/b.dds"}, "u/b.dds"},
        {"textures\\a.dds",
         {Kind::Relative, {}},
         "maps/textures/a.dds",
         "maps/map.xml",
         {F::Moved, "maps/tex/sub/a.dds"},
         "tex\\sub\\a.dds"},
        {"textures\\sub/a.dds",
         {Kind::Relative, {}},
         "maps/textures/sub/a.dds",
         "maps/map.xml",
         {F::Moved, "maps/b/a.dds"},
         "b/a.dds"},
        {"a.dds", {Kind::FromTop, {}}, "a.dds", "map.xml", {F::Moved, "R&D <1>/a.dds"}, "R&amp;D &lt;1&gt;/a.dds"},
        {"../t/a.dds",
         {Kind::Relative, {}},
         "t/a.dds",
         "maps/map.xml",
         {F::Game, "shared/a.dds"},
         "$data/shared/a.dds"},
        {"$mapdir$/t/a.png",
         {Kind::Prefixed, "$mapdir$/"},
         "t/a.dds",
         "map.xml",
         {F::Game, "shared/a.dds"},
         "$data/shared/a.png"},
        {"../t/a.dds", {Kind::Relative, {}}, "t/a.dds", "maps/map.xml", {F::Removed, {}}, "../t/a.dds"},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(std::string(c.old_text) + " -> " + c.fate.path);
        EXPECT_EQ(make_reference(c.old_text, c.form, c.old_target, c.holder, c.fate), c.expected);
    }
}

// The name must start with infolayer_, underscore included, in any case. The last part of the path
// decides, so the folder infolayer_dir does not make x.grle an info layer.
TEST(FixReferences, InfoLayersAreKnownByTheStartOfTheirName) {
    EXPECT_TRUE(is_info_layer_file("InfoLayer_Farmland.grle"));
    EXPECT_TRUE(is_info_layer_file("maps/infolayer_tipcollision.grle"));
    EXPECT_FALSE(is_info_layer_file("infolayer.grle"));
    EXPECT_FALSE(is_info_layer_file("myInfoLayer_x.grle"));
    EXPECT_FALSE(is_info_layer_file("infolayer_dir/x.grle"));
}

}  // namespace
}  // namespace vrn
