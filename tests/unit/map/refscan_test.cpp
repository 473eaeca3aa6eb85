/*
 * Checks how file references are found in texts and followed from file to file. The first tests
 * cover the scans, which return candidates with value, line, byte offset and a prefix mark for XML
 * and for scripts. The next ones require that walking a parsed document gives the same candidates
 * as the text scan, or declines. The RefScanMap tests then resolve candidates against a FileIndex
 * and walk a ReferenceGraph, starting from a descriptor text, to flag the files it leads to.
 */
#include "core/map/refscan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/maps/map_tree.hpp"

namespace vrn {

// Lets GoogleTest print a candidate in failure messages. It is found by argument-dependent lookup,
// so it has to sit in the namespace of RefCandidate and not in the unnamed one below.
void PrintTo(const RefCandidate& c, std::ostream* os) {
    *os << "{" << c.value << ", line " << c.line << ", offset " << c.offset << (c.is_prefix ? ", prefix}" : "}");
}

namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

// Keeps the order in which the candidates were found, so comparisons also check the order.
std::vector<std::string> values_of(const std::vector<RefCandidate>& cands) {
    std::vector<std::string> out;
    for (const auto& c : cands) out.push_back(c.value);
    return out;
}

// The candidate as it should be found at the first occurrence of `needle` (after `from`).
RefCandidate at(std::string_view text, std::string_view needle, bool prefix = false, std::size_t from = 0) {
    // The needle must occur in the text, since the newline count below runs up to its offset.
    std::size_t off = text.find(needle, from);
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(off), '\n'));
    return {std::string(needle), line, off, prefix};
}

// The length is measured in bytes and must lie between 4 and 260, extension included: 256 letters
// plus ".dds" just fit, 257 do not. The extension must be a known one, in either letter case,
// after the last slash. Bytes above 127 are accepted even where they are not valid UTF-8, as the
// run of \xC3 shows.
TEST(LooksLikeFileReference, LengthCharactersAndExtension) {
    struct Case {
        std::string text;
        bool want;
    };
    const std::vector<Case> cases = {
        {"a.cg", true},
        {"textures/a.DDS", true},
        {"maps\\map.i3d.shapes", true},
        {"x.luau", true},
        {"sounds/a.ogg", true},
        {"a.gz", false},
        {"a.b", false},              // 3 bytes
        {"maps.xml/readme", false},  // the dot lies in a folder name
        {"a?b.dds", false},
        {"a|b.dds", false},
        {"a<b.dds", false},
        {"a*b.dds", false},
        {"a\"b.dds", false},
        {"a\nb.dds", false},
        {std::string(257, 'a') + ".dds", false},  // 260 bytes is the limit
        {std::string(256, 'a') + ".dds", true},
        {std::string(126, '\xC3') + ".dds", true},
        {"textures/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_file_reference(c.text), c.want) << c.text;
}

// Most values here are left out: "x" and "a.b" are too short, "what?.dds" and "a|b.dds" hold
// refused characters, one text is split over two lines and one is over the length limit.
TEST(ScanXmlReferences, AttributeValuesAndElementTexts) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<map a=\"textures/a.dds\" b = \"textures/b.DDS\" c=\"x\">\n"
        "  <e v=\"  padded/value.png\u00A0\" q=\"what?.dds\" p=\"a|b.dds\"/>\n"
        "  <file>maps/map.i3d</file><short>a.b</short>\n"
        "  <split>maps/\nmap.i3d</split>\n"
        "  <amp v=\"a&amp;b.dds\"/>\n"
        "  <long v=\"" +
        std::string(300, 'x') +
        ".dds\"/>\n"
        "</map>\n";
    auto got = scan_xml_references(text);
    EXPECT_EQ(got, (std::vector<RefCandidate>{
                       at(text, "textures/a.dds"), at(text, "textures/b.DDS"),
                       at(text, "padded/value.png"),  // trimmed, offset at its first non-blank byte
                       at(text, "maps/map.i3d"), at(text, "a&amp;b.dds"),  // taken as written
                   }));
}

TEST(ScanXmlReferences, CommentsAreHiddenWithoutMovingLinesOrOffsets) {
    const std::string text =
        "<a>\n<!-- <x f=\"hidden/one.dds\"/>\n äöü \"two.dds\" -->\n<y f=\"shown/three.dds\"/>\n"
        "<!-- unclosed <z f=\"hidden/four.dds\"/>\n";
    EXPECT_EQ(scan_xml_references(text), std::vector<RefCandidate>{at(text, "shown/three.dds")});
    EXPECT_EQ(scan_xml_references(text).front().line, 4u);
}

// A Script name after exactly one blank is skipped, but after two blanks it is kept. A value of
// filenamePrefix is taken as a prefix even if it is empty or does not look like a file. The
// attribute name must stand alone as a word: a letter or underscore before it, or "ed" after it,
// makes it an ordinary attribute, while a dot before it does not.
TEST(ScanXmlReferences, ScriptNamesAndFilenamePrefixes) {
    const std::string text =
        "<Script name=\"skipped.lua\"/>\n"
        "<Script  name=\"kept.lua\"/>\n"
        "<i18n filenamePrefix = \"\" />\n"
        "<i18n filenamePrefix=\"$mapdir$/l10n/texts\" />\n"
        "<i18n myfilenamePrefix=\"l10n/my.xml\" />\n"
        "<i18n éfilenamePrefix=\"l10n/accent.xml\" />\n"  // a letter before the name: no word boundary
        "<i18n _filenamePrefix=\"l10n/under.xml\" />\n"
        "<i18n x.filenamePrefix=\"notafile\" />\n"
        "<i18n filenamePrefixed=\"l10n/other.xml\" />\n"
        "<i18n filenamePrefix\u3000=\u00A0\"wide/blanks\" />\n";
    auto got = scan_xml_references(text);
    // The position between the two quotes. An empty needle would match at offset 0, so this
    // candidate cannot be built with at().
    std::size_t empty_at = text.find("\"\"") + 1;
    EXPECT_EQ(got, (std::vector<RefCandidate>{
                       at(text, "kept.lua"),
                       {"", 3, empty_at, true},
                       at(text, "$mapdir$/l10n/texts", true),
                       at(text, "l10n/my.xml"),
                       at(text, "l10n/accent.xml"),
                       at(text, "l10n/under.xml"),
                       at(text, "notafile", true),
                       at(text, "l10n/other.xml"),
                       at(text, "wide/blanks", true),
                   }));
}

// The quotes have to be paired from the left. If the short string "ab" were passed over without
// its closing quote, the code between the strings would be taken as a value and d.ogg lost. A
// string broken over two lines gives nothing, and blanks inside the quotes are trimmed.
TEST(ScanQuotedReferences, BothQuotesOnOneLine) {
    const std::string text =
        "-- comments are scanned too: 'old/a.dds'\n"
        "local a = \"textures/a.dds\"\n"
        "local b = 'textures/b.dds' .. \"abc\"\n"
        "local c = \"ab\"; local d = \"sounds/d.ogg\"\n"  // a short string before a reference
        "local e = \"x\" .. \"y\" .. 'models/e.i3d'\n"
        "local f = \"split/\nf.dds\"\n"
        "local g = \"  padded/g.lua  \"\n";
    auto got = scan_file_references(text, true);
    EXPECT_EQ(values_of(got), (std::vector<std::string>{"old/a.dds", "textures/a.dds", "textures/b.dds", "sounds/d.ogg",
                                                        "models/e.i3d", "padded/g.lua"}));
    EXPECT_EQ(got[1], at(text, "textures/a.dds"));
    EXPECT_EQ(got[3], at(text, "sounds/d.ogg"));
    EXPECT_EQ(got[5], at(text, "padded/g.lua"));
}

// The document walk gives the text scan's candidates, lines and offsets, or declines where the
// parser and the scan read the text differently; a declined text is scanned as text.
TEST(XmlReferencesOfDocument, SameCandidatesAsTheTextScan) {
    struct Case {
        std::string name;
        std::string text;
        // Whether the document walk is expected to answer; false means it must decline.
        bool walked;
    };
    // Longer than the 260 bytes a reference may have, so it must be dropped by both ways of
    // reading.
    const std::string long_text(300, 'x');
    // The declined cases are texts the two readers see differently. In "a comment begun in CDATA"
    // the scan takes <!-- as a comment that hides x.dds, while to the parser it is plain character
    // data and x.dds is a real attribute.
    const std::vector<Case> cases = {
        {"entities",
         "<a f=\"x&amp;y.dds\" g=\"a&#46;dds\" h=\"a&lt;b.png\" i=\"&#x20;sp/a.ogg&#9;\"><t>c&amp;d.dds</t>"
         "<u>&lt;e&gt;f.dds</u><v>g&#46;png</v></a>",
         true},
        {"CDATA",
         "<a><b><![CDATA[in/cdata.dds]]></b><c><![CDATA[<c>inner.dds</c>]]></c>"
         "<d>x<![CDATA[y]]>z.png</d><e><![CDATA[>after.dds]]></e></a>",
         true},
        {"comments",
         "<?xml version=\"1.0\"?>\n<!-- <x f=\"prolog.dds\"/> -->\n<a><!-- <b f=\"hidden.dds\"/> -->"
         "<c>shown.dds<!-- x --></c><d><!--\n-->lost.dds</d><e><!--x-->kept.png</e>\n"
         "<f>one.dds<!-- two.dds -->three.dds</f></a>\n<!-- end.dds -->\n",
         true},
        {"attributes spread over lines",
         "<a\n  f=\n  \"spread/one.dds\"\n  g=\"multi\nline.dds\"\n\th = \"tab/three.dds\"\r\n"
         "  i=\"k=v.dds\" j=\"x=y\"\n/>",
         true},
        {"quotes and markup characters in values",
         "<a f='single.dds' g='x>y' h=\"x>y.dds\" i=\"it's.dds\" j=\"z.dds\">1 > two.dds<b/>x=\"q.dds\"</a>", true},
        {"element texts",
         "<a><e>  padded.png  </e><f>" + long_text +
             ".dds</f><g>a.b</g><h>split/\nx.dds</h>"
             "<i>a=\"b.dds\" c</i><j>\u00A0nb.dds\u00A0</j><k>\xC3\xA4/\xC3\xBC.dds</k></a>",
         true},
        {"mixed content and line endings",
         "<p>\r\n  one.dds<b f=\"crlf.dds\"/>two.dds<!--c-->three.dds\r\n  <c/>\r\n</p>", true},
        {"script names and name prefixes",
         "<m><Script name=\"skipped.lua\"/><Script  name=\"kept.lua\"/><i x:filenamePrefix=\"l10n/t\"/>"
         "<i myfilenamePrefix=\"a.xml\" filenamePrefix = \"\"/><i a-filenamePrefix=\"p\"/>"
         "<i filenamePrefixfilenamePrefix=\"q.xml\"/></m>",
         true},
        {"a declaration and white space only",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<i3d name=\"x.i3d\">\n  <Files>\n"
         "    <File fileId=\"1\" filename=\"textures/a.png\"/>\n  </Files>\n</i3d>\n",
         true},
        {"a processing instruction", "<a><?pi f=\"pi.dds\"?><b f=\"b.dds\"/></a>", false},
        {"a style sheet before the root", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s.xml\"?><a/>", false},
        {"a document type", "<!DOCTYPE a [<!ENTITY e \"ent.dds\">]><a f=\"&e;\">&e;</a>", false},
        {"a comment begun in CDATA", "<a><![CDATA[<!--]]><b f=\"x.dds\"/>--><c>y.dds</c></a>", false},
        {"a '=' in a value the scan cannot match", "<a f=\"x>=\" g=\"b.dds\"/>", false},
        {"a double quote in a single-quoted value", "<a f='say=\"q.dds\"' g=\"b.dds\"/>", false},
    };
    for (const Case& c : cases) {
        const auto doc = parse_xml(c.text, "case");
        // The declined texts must parse as well: declining is a decision of the walk, not the
        // result of a parse error.
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        const auto walked = xml_references_of_document(c.text, *doc);
        EXPECT_EQ(walked.has_value(), c.walked) << c.name;
        if (walked) {
            // Compares value, line, offset and prefix mark, so entities and line endings must not
            // shift a position.
            EXPECT_EQ(*walked, scan_xml_references(c.text)) << c.name;
        }
    }
}

// Within a command, the references of an XML file come from the parse its other readers share.
TEST(XmlReferencesOfDocument, AMapFileIsParsedOnceForItsReferencesAndItsReaders) {
    TempDir dir;
    const fs::path file = dir / "maps/map.i3d";
    write_tree(dir.path(), {{"maps/map.i3d", "<i3d><File filename=\"textures/a.png\"/></i3d>"}});
    // Has to be open before the first read, because it shares the parses made during its lifetime
    // and counts them.
    const ReadOnceScope command;
    const auto text = read_text_once(file);
    ASSERT_TRUE(text);
    // The last argument is false because the file is XML and not a script.
    EXPECT_EQ(values_of(*file_references_once(file, *text, false)), std::vector<std::string>{"textures/a.png"});
    // A second reader of the same file; the count of 1 below shows that it reused the parse made
    // for the references.
    ASSERT_TRUE(read_xml_once(file, "map i3d"));
    EXPECT_EQ(command.parses_of(file), 1u);
}

// Base for tests on a real folder: write the files first, then call index(), since the list
// reflects the disk at that moment.
struct RefScanMap : ::testing::Test {
    TempDir dir;
    GameEnv env{{}, "FS25_Test", std::nullopt};

    // A failed listing is recorded as a test failure and an empty index is returned, so the test
    // goes on without reading a missing value.
    FileIndex index() {
        auto idx = list_files(dir.path());
        EXPECT_TRUE(idx.has_value());
        return idx ? std::move(*idx) : FileIndex{};
    }
    // Turns positions into paths. As a set it ignores order and repeats, so tests compare only
    // which files were found.
    static std::set<std::string> paths(const FileIndex& idx, const std::vector<std::size_t>& positions) {
        std::set<std::string> out;
        for (auto p : positions) out.insert(idx.files[p].path);
        return out;
    }
    // The flags run parallel to idx.files: flag i belongs to file i.
    static std::set<std::string> flagged(const FileIndex& idx, const std::vector<bool>& flags) {
        std::set<std::string> out;
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i]) out.insert(idx.files[i].path);
        return out;
    }
};

TEST_F(RefScanMap, ListedReferencesOfAnI3dXmlAndScript) {
    write_tree(dir.path(), {
                               {"maps/map.i3d", ""},
                               {"maps/map.i3d.shapes", ""},
                               {"maps/MAP.I3D.cache", ""},
                               {"maps/map.i3dx", ""},
                               {"l10n/texts_en.xml", ""},
                               {"l10n/Texts_DE.XML", ""},
                               {"l10n/texts_en.bak", ""},
                               {"l10n/textsx.xml", ""},
                               {"textures/a.dds", ""},
                               {"scripts/b.lua", ""},
                           });
    FileIndex idx = index();
    // Without a text only the companions of the i3d are listed. They are matched by name in either
    // letter case and must continue with a dot, so map.i3dx is not one.
    EXPECT_EQ(paths(idx, listed_references_of(idx, env, "maps/Map.i3d", std::nullopt)),
              (std::set<std::string>{"maps/map.i3d.shapes", "maps/MAP.I3D.cache"}));

    // The doubled $mapdir$ and the backslash still lead to the prefix l10n/texts. It matches files
    // that go on with an underscore and end in .xml, so texts_en.bak and textsx.xml stay out. The
    // game file, the missing file and the other mod's file add nothing, and a.png is answered by
    // a.dds.
    const std::string xml =
        "<modDesc><l10n filenamePrefix=\"$mapdir$$mapdir$/l10n\\texts\"/>\n"
        "<x f=\"textures/a.png\"/><y f=\"$data/maps/x.dds\"/><z f=\"missing/a.dds\"/>"
        "<w f=\"$moddir$Other/a.dds\"/><s>scripts/b.lua</s></modDesc>";
    EXPECT_EQ(paths(idx, listed_references_of(idx, env, "modDesc.xml", xml)),
              (std::set<std::string>{"l10n/texts_en.xml", "l10n/Texts_DE.XML", "textures/a.dds", "scripts/b.lua"}));

    // A script path is scanned as a script, found beside the script or from the map's top.
    EXPECT_EQ(paths(idx, listed_references_of(idx, env, "scripts/Main.LUA", "x = '../textures/a.dds'; y = \"b.lua\"")),
              (std::set<std::string>{"textures/a.dds", "scripts/b.lua"}));
}

// The walk goes from the descriptor to map.xml, from there to map.i3d and main.lua, and on to what
// those name. helper.lua points back to main.lua, so a file already flagged must not be expanded
// again or the walk would not end.
TEST_F(RefScanMap, ReachabilityFromTheDescriptor) {
    write_tree(dir.path(),
               {
                   {"ModDesc.XML", "<modDesc><map configFilename=\"old/never.xml\"/></modDesc>"},
                   {"maps/map.xml", "<map><filename>maps/map.i3d</filename><s f=\"scripts/main.lua\"/></map>"},
                   {"maps/map.i3d",
                    "<i3d><File filename=\"textures/ground.png\"/><File filename=\"../placeables/shed.i3d\"/></i3d>"},
                   {"maps/map.i3d.shapes", "binary"},
                   {"textures/ground.dds", "dds"},
                   {"scripts/main.lua", "local p = 'scripts/helper.lua'"},
                   {"scripts/helper.lua", "local back = \"scripts/main.lua\""},  // a cycle
                   {"placeables/shed.i3d", "<i3d/>"},
                   {"placeables/shed.i3d.shapes", "x"},
                   {"placeables/shed.xml", "<placeable/>"},  // named by nothing
                   {"old/never.xml", "<x f=\"textures/unused.dds\"/>"},
                   {"textures/unused.dds", ""},
                   {"textures/ground.png.xml", "<x f=\"textures/unused.dds\"/>"},  // not read: reached files only
               });
    ReferenceGraph graph{dir.path(), index(), env, {}};
    // This text stands for the descriptor's content. The ModDesc.XML on disk names old/never.xml
    // instead, so that file would be flagged if the disk copy were read. The descriptor itself is
    // flagged although nothing names it.
    const std::string descriptor = "<modDesc><maps><map configFilename=\"maps/map.xml\"/></maps></modDesc>";
    auto flags = files_reachable_from(graph, descriptor);
    // One flag for each listed file, which is what flagged() relies on.
    ASSERT_EQ(flags.size(), graph.index.files.size());
    const std::set<std::string> want = {"ModDesc.XML",         "maps/map.xml",        "maps/map.i3d",
                                        "maps/map.i3d.shapes", "textures/ground.dds", "scripts/main.lua",
                                        "scripts/helper.lua",  "placeables/shed.i3d", "placeables/shed.i3d.shapes"};
    EXPECT_EQ(flagged(graph.index, flags), want);

    // A second walk over the same graph answers from what the first one read.
    fs::remove(dir.path() / "maps/map.i3d");
    EXPECT_EQ(flagged(graph.index, files_reachable_from(graph, descriptor)), want);

    // A descriptor text that names the old config reaches it; its file on disk is not read.
    EXPECT_TRUE(
        flagged(graph.index, files_reachable_from(graph, "<m f=\"old/never.xml\"/>")).contains("textures/unused.dds"));

    // Files not to expand are flagged but lead nowhere.
    const std::size_t map_xml = graph.index.by_lower.at("maps/map.xml");
    // map.xml is the only way onward from this descriptor, so holding it back cuts off the i3d,
    // the scripts and the textures.
    EXPECT_EQ(flagged(graph.index, files_reachable_from(graph, descriptor, std::vector<std::size_t>{map_xml})),
              (std::set<std::string>{"ModDesc.XML", "maps/map.xml"}));
}

// A file that gives no text ends its branch of the walk without an error. Companions of an i3d are
// found by name from the index, so they do not depend on its content.
TEST_F(RefScanMap, UnreadableFilesLeadNowhereButI3dCompanions) {
    write_tree(dir.path(), {{"a.i3d.shapes", ""}, {"b.dds", ""}});
    fs::create_directory(dir.path() / "a.i3d");  // listed as nothing: only plain files are listed
    ReferenceGraph graph{dir.path(), index(), env, {}};
    EXPECT_EQ(flagged(graph.index, files_reachable_from(graph, "<x f=\"a.i3d.shapes\"/>")),
              (std::set<std::string>{"a.i3d.shapes"}));
    // A listed i3d that cannot be read still reaches its companions.
    ReferenceGraph stale{dir.path(), make_file_index({{"c.i3d", 0}, {"c.i3d.shapes", 0}}), env, {}};
    EXPECT_EQ(flagged(stale.index, files_reachable_from(stale, "<x f=\"c.i3d\"/>")),
              (std::set<std::string>{"c.i3d", "c.i3d.shapes"}));
}

}  // namespace
}  // namespace vrn
