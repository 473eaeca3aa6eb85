/*
 * Builds TestRunner result texts by plain string formatting and, in run_issue_list, hands such a
 * text to the real parser. The entry builders wrap a body in one element, test_result_xml puts the
 * joined entries into the document frame, and the sample, damaged and large results are
 * compositions of the two. Nothing is escaped on the way: names, paths and bodies land in the XML
 * as given, which the damaged results depend on. run_issue_list does without the frame and parses
 * a lone entry.
 */
#include "support/formats/testrunner_results.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "core/editor/testresult/parser.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn::test {

namespace {

// The leading space belongs to the result, so entry can set two of these straight after the
// element name, and an empty value leaves neither a gap nor an empty attribute behind.
std::string optional_attribute(std::string_view name, std::string_view value) {
    return value.empty() ? std::string() : fmt::format(" {}=\"{}\"", name, value);
}

std::string entry(std::string_view element, std::string_view name_key, std::string_view name, std::string_view flag_key,
                  std::string_view flag, std::string_view body) {
    // The same element name goes into the start and the end tag, so an entry is balanced as long
    // as its body is.
    return fmt::format("<{}{}{}>{}</{}>", element, optional_attribute(name_key, name),
                       optional_attribute(flag_key, flag), body, element);
}

constexpr std::string_view kStoreEntryBody =
    R"(<unusedFiles><unusedFile file="maps/a.dds" size="1 KB"/></unusedFiles>)";

}  // namespace

std::string test_result_xml(std::string_view test_data_path, std::string_view outcome, std::string_view entries) {
    // Indentation and line break are part of this value, so an empty path leaves no blank line in
    // the frame.
    const std::string data_path =
        test_data_path.empty() ? std::string() : fmt::format("  <testdatapath>{}</testdatapath>\n", test_data_path);
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<testRunResult>\n{}  <results testrunOutcome=\"{}\">\n"
        "    <tests>{}</tests>\n  </results>\n</testRunResult>\n",
        data_path, outcome, entries);
}

std::string collector_entry(std::string_view name, std::string_view successful, std::string_view body) {
    return entry("datacollectorinfo", "datacollector", name, "successful", successful, body);
}

std::string test_group_entry(std::string_view name, std::string_view passed, std::string_view body) {
    return entry("testGroup", "name", name, "passed", passed, body);
}

std::string sample_test_result() {
    // The raw strings keep Windows backslashes single, while the ordinary literal in the return
    // below doubles them to name the same folder. A body must not contain a closing parenthesis
    // followed by a quote, which would end the raw string early.
    const std::string files = test_group_entry("Files", "False", R"(
      <!-- 3 problems -->
      <unusedFiles><unusedFile file="C:\mods\MyMap\maps\old.dds" size="2 MB"/></unusedFiles>
      <obsoleteSourceFiles><obsoleteFile file="maps/a.psd"><reason>source file</reason></obsoleteFile></obsoleteSourceFiles>
      <duplicateFiles><duplicateFileSet wastedMemory="1 MB"><file file="a.dds"/><file file="b.dds"/></duplicateFileSet></duplicateFiles>
      <basegameDuplicates><duplicateBasegameFile wastedMemory="4 KB"><sameFileInBasegame file="$data\shared\x.dds"/><duplicateFileInTestingData file="MyMap/x.dds"/></duplicateBasegameFile></basegameDuplicates>
      <directoryHierarchyConventions><exceededmaxdirectorydepth><path>a/b/c/d/e/f</path><maxdepth>5</maxdepth><actualdepth>6</actualdepth></exceededmaxdirectorydepth><emptyDirectory path="empty"/></directoryHierarchyConventions>
      <invalidDescVersion><error>descVersion 80</error><min>90</min><max>99</max></invalidDescVersion>)");
    const std::string textures = collector_entry("TextureCollector", "False", R"(
      <texturecheck><texture file="textures/a.png"><info>Texture is not power of 2</info></texture></texturecheck>
      <wrongCompressions><texture file="store_shed.dds"><requires>BC7</requires></texture></wrongCompressions>
      <textureResolutionTooHigh><texture file="textures/big.dds"><info>above 8192 x 2048</info></texture></textureResolutionTooHigh>)");
    // The empty flag leaves "passed" out, so this entry states no verdict of its own, unlike the
    // two before it.
    const std::string editor = test_group_entry("I3D", "", R"(
      <!-- no problems found -->
      <infos><estimatedSlotUsage storeitem="placeables/shed.xml">12</estimatedSlotUsage></infos>
      <details><i3d><file>maps/map.i3d</file><info>Object count 120</info></i3d></details>
      <warning message="Found multiple modDesc files"><entry file="sub/modDesc.xml"/></warning>
      <faultyI3Ds><i3d file="maps/map.i3d"><editorWarning>Warning: Missing dds file 'textures/x.dds'</editorWarning></i3d></faultyI3Ds>
      <editorPath>C:/GIANTS Editor</editorPath>
      <storeiconname file="store_a.png"><info>storeIcon 'shed.png'</info></storeiconname>)");
    return test_result_xml("C:\\mods\\MyMap", "FAIL", files + textures + editor);
}

std::vector<DamagedResult> damaged_test_results() {
    // The frame and the "Store" entry stay well-formed, so the damage comes from the body alone.
    // Each body begins with the intact unusedFiles section and is damaged only after it.
    const auto wrap = [](std::string_view body) {
        return test_result_xml("C:/mods/MyMap", "FAIL", test_group_entry("Store", "False", body));
    };
    const std::string body(kStoreEntryBody);
    return {
        {"a stray < and & in a comment-free text", wrap(body + "<note>size < 2 & more</note>")},
        {"an unclosed element", wrap(body + "<note>open")},
        {"an end tag in other letter case", wrap(body + "<Note>x</NOTE>")},
        {"a tag name of two words", wrap(body + "<My Check>x</My Check>")},
        {"an unquoted attribute and a repeated one", wrap(body + "<note a=1 a=\"2\">x</note>")},
        {"a control character", wrap(body + "<note>a\x01"
                                            "b</note>")},
        {"a comment with a double hyphen", wrap(body + "<!-- a -- b --- c -->")},
        {"an end tag that closes nothing", wrap(body + "</nothing>")},
        {"the text cut off", wrap(body + "<note>cut").substr(0, wrap(body + "<note>cut").find("</testGroup>"))},
    };
}

IssueListRun run_issue_list(std::string_view sections, const TestDataContext& context) {
    const std::string text = fmt::format("<testGroup name=\"T\">{}</testGroup>", sections);
    auto document = parse_xml(text, "issue list");
    // Sections that do not parse end the test with the parser's own message instead of an empty
    // run that could pass for "no issues".
    if (!document) throw std::runtime_error(document.error().message());
    IssueListRun run;
    // The entry is the document's root here, so it can be passed on directly. The name is given
    // again as an argument and must match the attribute above; findings and facts are filled in
    // place.
    parse_issue_list(document->root(), "T", context, run.findings, run.facts);
    return run;
}

std::string many_issue_result(int issues) {
    // Integer division drops the remainder: 12 gives 2 of each kind, 10 issues in all. Below 5 no
    // issue is written, though the sections around them still are. Pass a multiple of 5 to get
    // exactly the number asked for.
    const int each = issues / 5;
    std::string unused, large, formats, faulty, generic;
    for (int i = 0; i < each; ++i) {
        const std::string n = std::to_string(i);
        // Written as an absolute path with backslashes, while the result's data path uses forward
        // slashes; the two meet only once separators are treated alike.
        unused += R"(<unusedFile file="C:\mods\MyMap\maps\unused\u)" + n + R"(.dds" size="2 MB"/>)";
        large += R"(<texture file="maps/textures/t)" + n + R"(.dds"><info>above 4096 x 4096</info></texture>)";
        // The same file as the line above in other letter case, t3.dds against T3.dds, so the two
        // count as one file only when case is ignored.
        formats += R"(<texture file="maps/Textures/T)" + n + R"(.dds"><requires>BC7</requires></texture>)";
        // These warnings have no element of their own per file: all of them go into the single i3d
        // element for maps/map.i3d below.
        faulty += R"(<editorWarning>Warning: Missing dds file 'maps/missing/m)" + n + R"(.dds'</editorWarning>)";
        generic += R"(<myCheck file="maps/placeables/p)" + n + R"(.xml">value )" + n + "</myCheck>";
    }
    return test_result_xml(
        "C:/mods/MyMap", "FAIL",
        test_group_entry("Files", "False", "<unusedFiles>" + unused + "</unusedFiles>") +
            collector_entry("TextureCollector", "False",
                            "<textureResolutionTooHigh>" + large + "</textureResolutionTooHigh><wrongCompressions>" +
                                formats + "</wrongCompressions>") +
            test_group_entry("I3D", "", R"(<faultyI3Ds><i3d file="maps/map.i3d">)" + faulty + "</i3d></faultyI3Ds>") +
            test_group_entry("Placeables", "False", "<placeableIssues>" + generic + "</placeableIssues>"));
}

}  // namespace vrn::test
