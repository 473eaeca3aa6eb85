#include "core/formats/readonce.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

std::string root_name(const Result<SharedXml>& doc) { return doc ? std::string((*doc)->root().name()) : "failed"; }

TEST(ReadOnce, AScopeParsesAFileOnceForEveryStepThatAsks) {
    TempDir dir;
    const auto file = dir.write("maps/map.i3d", "<i3D name=\"map\"/>");
    const ReadOnceScope scope;
    const auto first = read_xml_once(file, "map i3d");
    const auto again = read_xml_once(dir / "maps/../maps/map.i3d", "map i3d");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(scope.parses_of(file), 1u);
    EXPECT_EQ(**read_text_once(file), "<i3D name=\"map\"/>");
}

// A file the command changes while the scope is open is read again, one changed around the program
// is seen by the next scope, and a scope that ends keeps nothing.
TEST(ReadOnce, AChangedFileIsReadAgainAndNothingOutlivesTheScope) {
    TempDir dir;
    const auto file = dir.write("map.xml", "<map/>");
    {
        const ReadOnceScope scope;
        EXPECT_EQ(root_name(read_xml_once(file, "map.xml")), "map");
        ASSERT_TRUE(write_file(file, "<other/>"));
        EXPECT_EQ(root_name(read_xml_once(file, "map.xml")), "other");
        EXPECT_EQ(scope.parses_of(file), 2u);
        test::write_bytes(file, "<third/>");  // as long as before, and around the table
        EXPECT_EQ(root_name(read_xml_once(file, "map.xml")), "other");
    }
    const ReadOnceScope next;
    EXPECT_EQ(root_name(read_xml_once(file, "map.xml")), "third");
    EXPECT_EQ(next.parses_of(file), 1u);
}

TEST(ReadOnce, AnInnerScopeJoinsTheOpenOneAndWithoutAScopeEachReadParses) {
    TempDir dir;
    const auto file = dir.write("a.xml", "<a/>");
    EXPECT_NE(read_xml_once(file, "a")->get(), read_xml_once(file, "a")->get());
    const ReadOnceScope outer;
    {
        const ReadOnceScope inner;
        ASSERT_TRUE(read_xml_once(file, "a"));
    }
    ASSERT_TRUE(read_xml_once(file, "a"));
    EXPECT_EQ(outer.parses_of(file), 1u);
}

// A parse error names the document as the asking step does; the text doc keeps the file's BOM
// apart from its text, as read_text_doc does.
TEST(ReadOnce, ErrorsNameTheDocumentAsAskedAndTheTextDocIsReadForEditing) {
    TempDir dir;
    const auto broken = dir.write("b.xml", "<a>");
    const auto bom = dir.write("c.xml", "\xEF\xBB\xBF  <?xml version=\"1.0\"?><c/>");
    const ReadOnceScope scope;
    const auto first = read_xml_once(broken, "first name");
    const auto second = read_xml_once(broken, "second name");
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_TRUE(first.error().message().contains("first name:")) << first.error().message();
    EXPECT_TRUE(second.error().message().contains("second name:")) << second.error().message();
    const auto doc = read_text_doc_once(bom);
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)->bom);
    EXPECT_EQ((*doc)->text, "  <?xml version=\"1.0\"?><c/>");
    EXPECT_EQ(**read_text_once(bom), "<?xml version=\"1.0\"?><c/>");
}

// The copy kept for editing reads a file that is no UTF-8 as Latin-1, the plain read replaces
// what is no UTF-8: the copy's document is its own, parsed once beside the plain read's, with the
// copy's offsets. A file that reads the same both ways is parsed once.
TEST(ReadOnce, TheCopyForEditingIsParsedOnceAndSharedWhenBothReadsAreOne) {
    TempDir dir;
    const auto latin1 = dir.write("l.xml", "<l a=\"\xE9\"><b/></l>");
    const auto plain = dir.write("p.xml", "<p/>");
    const ReadOnceScope scope;
    const auto for_editing = read_xml_for_editing_once(latin1, "l");
    const auto as_read = read_xml_once(latin1, "l");
    ASSERT_TRUE(for_editing && as_read);
    EXPECT_EQ((*for_editing)->root().attribute("a"), "\u00E9");
    EXPECT_EQ((*as_read)->root().attribute("a"), "\uFFFD");
    EXPECT_EQ((*for_editing)->root().first_child().start(), 10u);
    EXPECT_EQ(read_xml_for_editing_once(latin1, "l")->get(), for_editing->get());
    EXPECT_EQ(scope.parses_of(latin1), 2u);
    const auto plain_first = read_xml_for_editing_once(plain, "p");
    ASSERT_TRUE(plain_first);
    EXPECT_EQ(read_xml_once(plain, "p")->get(), plain_first->get());
    EXPECT_EQ(scope.parses_of(plain), 1u);
}

// The file's text is held once: the document reads from the very text the scope hands out, for
// each form the file is read in.
TEST(ReadOnce, TheDocumentSharesTheTextTheScopeHolds) {
    TempDir dir;
    const auto plain = dir.write("p.xml", "<p a=\"1\"/>");
    const auto with_bom = dir.write("b.xml", "\xEF\xBB\xBF<b/>");
    const auto latin1 = dir.write("l.xml", "<l a=\"\xE9\"/>");
    const ReadOnceScope scope;
    for (const auto& file : {plain, with_bom, latin1}) {
        SCOPED_TRACE(file.filename().string());
        const auto text = read_text_once(file);
        const auto doc = read_xml_once(file, "x");
        const auto edited = read_text_doc_once(file);
        const auto for_editing = read_xml_for_editing_once(file, "x");
        ASSERT_TRUE(text && doc && edited && for_editing);
        EXPECT_EQ((*doc)->text.data(), (*text)->data());
        EXPECT_EQ((*for_editing)->text.data(), (*edited)->text.data());
    }
    EXPECT_EQ(read_text_once(plain)->get(), &(*read_text_doc_once(plain))->text);
}

TEST(ReadOnce, WhatIsMadeFromATextIsMadeOnceForItInTheScope) {
    TempDir dir;
    const auto file = dir.write("a.xml", "<a/>");
    const ReadOnceScope scope;
    int made = 0;
    const auto size_of = [&](const std::string& text) {
        ++made;
        return text.size();
    };
    // Both forms of a file that reads the same either way share one text.
    const auto text = read_text_once(file);
    const auto doc = read_text_doc_once(file);
    ASSERT_TRUE(text && doc);
    EXPECT_EQ(*made_once<std::size_t>(file, *text, "size", size_of), 4u);
    EXPECT_EQ(*made_once<std::size_t>(file, text_of(*doc), "size", size_of), 4u);
    EXPECT_EQ(made, 1);
}

// A fact worked out in a scope is worked out once there, and again in the next command, which
// sees a change made between the two.
TEST(ReadOnce, AFactIsWorkedOutOncePerScope) {
    int made = 0;
    const auto count = [&] { return ++made; };
    {
        const ReadOnceScope scope;
        EXPECT_EQ(worked_out_once<int>("count", "a", count), 1);
        EXPECT_EQ(worked_out_once<int>("count", "a", count), 1);
        EXPECT_EQ(worked_out_once<int>("count", "b", count), 2);
        EXPECT_EQ(worked_out_once<int>("other", "a", count), 3);
    }
    const ReadOnceScope next;
    EXPECT_EQ(worked_out_once<int>("count", "a", count), 4);
    EXPECT_EQ(worked_out_once<int>("count", "a", count), 4);
}

TEST(ReadOnce, AFactIsWorkedOutEveryTimeWithoutAScope) {
    int made = 0;
    const auto count = [&] { return ++made; };
    EXPECT_EQ(worked_out_once<int>("count", "a", count), 1);
    EXPECT_EQ(worked_out_once<int>("count", "a", count), 2);
}

}  // namespace
}  // namespace vrn
