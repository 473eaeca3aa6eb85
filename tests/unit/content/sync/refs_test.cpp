/*
 * Checks how file references in XML text are redirected when files move below a new root folder.
 * Each case passes text, the folder its file came from, the set of moved paths and the root, and
 * compares the returned text exactly. A reference that names a moved file gets the root put in
 * front and keeps its own spelling, while other text comes back unchanged.
 */
#include "core/content/sync/refs.hpp"

#include <gtest/gtest.h>

namespace vrn {
namespace {

// Paths relative to the map, in lower case with forward slashes. References are brought to this
// form for the lookup, but the text written back keeps its case, backslashes and dot segments.
const std::unordered_set<std::string> kMoved = {"objects/silo/silo.i3d", "objects/silo/silo.xml", "textures/x.dds",
                                                "maps/x.xml", "a.b"};
// Has no slash at the end; the rewrite puts one between the root and the reference.
constexpr std::string_view kRoot = "maps/synced/pack";

struct RefCase {
    const char* what;
    const char* text;
    // The folder of the file that holds the text, relative to the map: an empty string is the map
    // root, no value means that no folder is given.
    std::optional<std::string> source_folder;
    const char* expected;
};

// A reference that resolves from the file's own folder to a moved file stays, since both move
// together. From objects/silo, "silo.i3d" is such a case, while "objects/silo/silo.i3d" does not
// resolve there and is taken as a path from the map root.
TEST(RewriteFilenameRefs, PrefixesReferencesToMovedFilesOnly) {
    // Matching is wider than string equality: textures/x.png finds the moved x.dds, and
    // objects/./x/../silo/silo.i3d is reduced to objects/silo/silo.i3d. The element text a.b is
    // left alone although it is in the moved set.
    const RefCase cases[] = {
        {"old map path in a file of another folder", R"(<a filename="objects/silo/silo.i3d"/>)", "objects/silo",
         R"(<a filename="maps/synced/pack/objects/silo/silo.i3d"/>)"},
        {"relative to the file's own folder", R"(<a filename="silo.i3d"/>)", "objects/silo",
         R"(<a filename="silo.i3d"/>)"},
        {"file at the map root moves with its references", R"(<a filename="objects/silo/silo.i3d"/>)", "",
         R"(<a filename="objects/silo/silo.i3d"/>)"},
        {"backslashes stay after the root", R"(<a filename="objects\silo\silo.i3d"/>)", std::nullopt,
         R"(<a filename="maps/synced/pack/objects\silo\silo.i3d"/>)"},
        {"another extension of a moved picture", R"(<i hud="textures/x.png"/>)", std::nullopt,
         R"(<i hud="maps/synced/pack/textures/x.png"/>)"},
        {"letter case ignored", R"(<a f="Objects/Silo/SILO.i3d"/>)", std::nullopt,
         R"(<a f="maps/synced/pack/Objects/Silo/SILO.i3d"/>)"},
        {"dot segments kept as written", R"(<a f="objects/./x/../silo/silo.i3d"/>)", std::nullopt,
         R"(<a f="maps/synced/pack/objects/./x/../silo/silo.i3d"/>)"},
        {"leading blank kept before the root", R"(<a f=" objects/silo/silo.i3d "/>)", std::nullopt,
         R"(<a f=" maps/synced/pack/objects/silo/silo.i3d "/>)"},
        {"element text", "<f>maps/x.xml</f>", std::nullopt, "<f>maps/synced/pack/maps/x.xml</f>"},
        {"element text of three characters", "<f>a.b</f>", std::nullopt, "<f>a.b</f>"},
        {"game reference", R"(<a f="$data/objects/silo/silo.i3d"/>)", std::nullopt,
         R"(<a f="$data/objects/silo/silo.i3d"/>)"},
        {"ordinary words", R"(<a title="Silo Extension"/>)", std::nullopt, R"(<a title="Silo Extension"/>)"},
        {"file not moved", R"(<a f="objects/barn/barn.i3d"/>)", std::nullopt, R"(<a f="objects/barn/barn.i3d"/>)"},
        {"climbs above the map", R"(<a f="../objects/silo/silo.i3d"/>)", "", R"(<a f="../objects/silo/silo.i3d"/>)"},
        {"absolute path", R"(<a f="/objects/silo/silo.i3d"/>)", std::nullopt, R"(<a f="/objects/silo/silo.i3d"/>)"},
        {"drive path", R"(<a f="C:\objects\silo\silo.i3d"/>)", std::nullopt, R"(<a f="C:\objects\silo\silo.i3d"/>)"},
        {"single quotes are no reference", "<a f='objects/silo/silo.i3d'/>", std::nullopt,
         "<a f='objects/silo/silo.i3d'/>"},
        {"empty value", R"(<a f=""/>)", std::nullopt, R"(<a f=""/>)"},
    };
    for (const RefCase& c : cases) {
        EXPECT_EQ(rewrite_filename_refs(c.text, c.source_folder, kMoved, kRoot), c.expected) << c.what;
    }
}

// Line ends, tabs, the comment and the single-quoted attribute have to survive, so the text cannot
// be parsed and written out anew. "../silo/silo.i3d" resolves from objects/silo to a file that
// moves along, so it stays too.
TEST(RewriteFilenameRefs, KeepsEverythingElseOfAFileByteForByte) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<placeable type=\"silo\">\r\n"
        "\t<!-- objects/silo/silo.i3d stays in a comment -->\r\n"
        "\t<base><filename>objects/silo/silo.i3d</filename><image>textures/x.dds</image></base>\r\n"
        "\t<storeData><name>Silo Extension</name><xml file='textures/x.dds'/></storeData>\r\n"
        "\t<i3d filename=\"../silo/silo.i3d\" other=\"$data/shared/a.i3d\"/>\r\n"
        "</placeable>\r\n";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<placeable type=\"silo\">\r\n"
        "\t<!-- objects/silo/silo.i3d stays in a comment -->\r\n"
        "\t<base><filename>maps/synced/pack/objects/silo/silo.i3d</filename>"
        "<image>maps/synced/pack/textures/x.dds</image></base>\r\n"
        "\t<storeData><name>Silo Extension</name><xml file='textures/x.dds'/></storeData>\r\n"
        "\t<i3d filename=\"../silo/silo.i3d\" other=\"$data/shared/a.i3d\"/>\r\n"
        "</placeable>\r\n";
    EXPECT_EQ(rewrite_filename_refs(text, "objects/silo", kMoved, kRoot), expected);
    // With nothing moved, the text comes back as it was.
    EXPECT_EQ(rewrite_filename_refs(text, "objects/silo", {}, kRoot), text);
}

}  // namespace
}  // namespace vrn
