/*
 * Sorts the messages listed under each i3d into issue codes and turns them into items for the
 * result, with facts for those codes that have a recorder. read_faulty_i3ds walks the section, and
 * read_message takes a message through i3d_message_code, record_message_facts and issue_text, in
 * that order. The code comes from the element's name and from words in the message, so changing a
 * code string means changing it in every place that compares it. Findings and facts build up in
 * the IssueSink shared by the whole walk, which is how a picture loaded by several i3ds is
 * reported once.
 */
#include "core/editor/testresult/i3dmessages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testresult/describe.hpp"
#include "core/editor/testresult/facts.hpp"
#include "core/editor/testresult/patterns.hpp"
#include "core/editor/testresult/texts.hpp"

namespace vrn {

namespace {

// The i3d element's file when the TestRunner could not tell which i3d the message is about.
constexpr std::string_view kNoI3d = "Editor error";
constexpr std::string_view kWarningPrefix = "WarningPPT:";

// Both texts are looked for in a lower-cased message, so a row with a capital letter would never
// match. They may stand anywhere in it and in either order.
struct Refinement {
    std::string_view contains;
    std::string_view also;  // empty: only the first words are needed
    std::string_view code;
};

// The editor's warnings and errors by the words of their lower-case message; the first row wins.
constexpr std::array<Refinement, 13> kRefinements = {{
    {"failed to open shapes file", "", "missingShapes"},
    {"with id", "not found", "missingShapes"},
    {"missing dds file", "", "missingTexture"},
    {"missing png file", "", "missingTexture"},
    {"can't load resource", "", "missingTexture"},
    {"failed to open xml file", "", "missingXmlFile"},
    {"file reference", "not found in i3d files", "undefinedFileRef"},
    {"invalid case", "", "invalidCase"},
    {"non-binary indexed triangle", "", "inlineShapes"},
    {"is too big", "", "shapeTooBig"},
    {"mesh cooking", "", "meshCooking"},
    {"missing texture '", "", "shaderTexture"},
    {"custommap", "is not referenced in variation", "unusedCustommap"},
}};

// The first three members are views: `raw` looks into a string local to read_message, and `code`
// may look into the element's name. A Message must therefore not be kept beyond that call; facts
// copy what they need.
struct Message {
    std::string_view code;
    std::string_view file;  // the i3d, map-relative; empty when unknown
    std::string_view raw;   // the message as the editor wrote it, trimmed
    std::string text;       // the item's text
};

// Keeps the code it was given when no row fits. "Error: Can't load resource a.dds" comes in as
// "editorError" and leaves as "missingTexture".
std::string_view refined(std::string_view code, std::string_view message) {
    const std::string lower = ascii_lower(message);
    const auto found = std::ranges::find_if(kRefinements, [&](const Refinement& row) {
        return lower.contains(row.contains) && (row.also.empty() || lower.contains(row.also));
    });
    return found == kRefinements.end() ? code : found->code;
}

// The order matters when a message holds several of these words: "invalid physics" wins over
// "collision with". Unlike in `refined`, case counts here.
std::string_view physics_code(std::string_view message) {
    if (message.contains("invalid physics")) return "physicsInvalid";
    if (message.contains("occluder")) return "occluderTris";
    if (message.contains("collision with")) return "collisionTris";
    return "physicsPropertyTest";
}

// The prefix can stand several times in a row: "WarningPPT:WarningPPT: x" becomes "x". Only the
// shown text loses it; the patterns still search the raw message.
std::string item_text(std::string_view message) {
    while (message.starts_with(kWarningPrefix)) message.remove_prefix(kWarningPrefix.size());
    return std::string(trim_white_space(message));
}

// A missing attribute and the placeholder both give an empty string, which the recorders take as
// "i3d unknown".
std::string i3d_file(XmlNode i3d, const TestDataContext& context) {
    const auto file = i3d.attribute("file");
    if (!file || *file == kNoI3d) return {};
    return reported_map_path(context, *file);
}

// "-1|3|5" as numbers, the root's -1 first; nothing when the index path reader refuses it.
std::optional<std::vector<std::int64_t>> node_path(std::string_view text) {
    const auto positions = read_node_index_path(text);
    if (!positions) return std::nullopt;
    std::vector<std::int64_t> path{-1};
    for (const std::uint64_t position : *positions) {
        // A larger position would turn negative in the cast and could pass for the root's -1, so
        // the whole path is refused.
        if (position > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        path.push_back(static_cast<std::int64_t>(position));
    }
    return path;
}

void record_physics(const Message& m, IssueFacts& facts) {
    const auto match = search_test_result_pattern(TestResultPattern::InvalidPhysics, m.raw);
    if (!match) return;
    // Group 2 is the node's index path and group 1 is kept as text. A path that cannot be read
    // drops the record, but the message still becomes an item.
    if (auto path = node_path((*match)[2]))
        facts.invalid_physics.push_back({std::string(m.file), std::move(*path), std::string((*match)[1])});
}

// The last value tells a light's clip distance from that of other nodes. Repeats are kept.
void record_clip_distance(const Message& m, IssueFacts& facts) {
    const auto match = search_test_result_pattern(TestResultPattern::ClipDistance, m.raw);
    if (match) facts.clip_distances.push_back({std::string(m.file), std::string((*match)[1]), m.code == "lightClip"});
}

void record_unused_custommap(const Message& m, IssueFacts& facts) {
    const auto match = search_test_result_pattern(TestResultPattern::UnusedCustommap, m.raw);
    if (!match || m.file.empty()) return;
    UnusedCustommap record{std::string(m.file), std::string((*match)[1]), std::string((*match)[2]),
                           std::string((*match)[3])};
    // Records are compared as a whole, so the same custommap in another i3d is kept as a record of
    // its own.
    if (std::ranges::find(facts.unused_custommaps, record) == facts.unused_custommaps.end())
        facts.unused_custommaps.push_back(std::move(record));
}

// The i3d a "non-binary indexed triangle mesh" message names at its end, when the element did not.
void record_inline_shapes(const Message& m, const TestDataContext& context, IssueFacts& facts) {
    if (!m.file.empty()) {
        push_unique_path(facts.resave_i3ds, facts.index.resave_i3ds, m.file);
        return;
    }
    // Takes what follows the last ": ", so "mesh in: C:/maps/a.i3d" gives "C:/maps/a.i3d", the
    // drive's colon having no space after it. Without a ": " the whole message is taken as the
    // path.
    const std::size_t colon = m.raw.rfind(": ");
    const std::string_view named = colon == std::string_view::npos ? m.raw : m.raw.substr(colon + 2);
    push_unique_path(facts.resave_i3ds, facts.index.resave_i3ds, reported_map_path(context, named));
}

// Codes without a branch here, such as "polycount" or "meshCooking", leave no fact and only become
// items.
void record_message_facts(const Message& m, const TestDataContext& context, IssueFacts& facts) {
    const std::string_view code = m.code;
    if (code == "missingShapes" || code == "missingTexture")
        push_unique_path(facts.missing_file_refs, facts.index.missing_file_refs, m.file);
    else if (code == "shaderTexture" || code == "editorError")
        push_unique_path(facts.editor_error_i3ds, facts.index.editor_error_i3ds, m.file);
    else if (code == "missingI3dAttribute")
        push_unique_path(facts.resave_i3ds, facts.index.resave_i3ds, m.file);
    else if (code == "inlineShapes")
        record_inline_shapes(m, context, facts);
    else if (code == "undefinedFileRef")
        push_unique_path(facts.undefined_file_ids, facts.index.undefined_file_ids, m.file);
    else if (code == "physicsInvalid")
        record_physics(m, facts);
    else if (code == "clipDistance" || code == "lightClip")
        record_clip_distance(m, facts);
    else if (code == "unusedCustommap")
        record_unused_custommap(m, facts);
    else if (code == "collisionTris" && !m.file.empty())
        facts.collision_issues.emplace_back(m.file, m.text);
}

// A warning that names a picture file loaded as a texture becomes one "rawTexture" item per
// picture. Returns false when the message stays an ordinary warning.
bool read_raw_texture(const Message& m, IssueSink& sink) {
    const auto match = search_test_result_pattern(TestResultPattern::RawTexture, m.raw);
    if (!match) return false;
    std::string picture = reported_map_path(sink.context, (*match)[1]);
    // A colon left over means the path is still absolute, under another folder than the tested
    // one. The map's name is then looked for inside it: with the name "mymap",
    // "D:/Mods/MyMap/textures/a.png" has "/mymap/" at 7 and is cut at 14, leaving
    // "textures/a.png". ASCII lower-casing keeps the length, so the position holds for the
    // original text.
    if (picture.contains(':')) {
        if (sink.context.name.empty()) return false;
        const std::string marker = "/" + sink.context.name + "/";
        const std::size_t at = ascii_lower(picture).find(marker);
        if (at == std::string::npos) return false;
        picture.erase(0, at + marker.size());
    }
    // A picture already known counts as handled, so no second item appears and the text names just
    // the first i3d that loaded it.
    if (sink.facts.index.raw_textures.find(sink.facts.raw_textures, picture)) return true;
    sink.facts.raw_textures.push_back(picture);
    issue_text(sink.findings, sink.test_name, "rawTexture", std::move(picture),
               fmt::format("{} loads it as a plain picture", m.file));
    return true;
}

// Facts are recorded before the item is added because adding it moves m.text away, which the
// collision facts copy. `raw` must stay declared before `m`, which looks into it.
void read_message(XmlNode element, std::string_view file, IssueSink& sink) {
    const std::string raw = testrun::node_text(element);
    Message m{i3d_message_code(element.name(), raw), file, raw, item_text(raw)};
    record_message_facts(m, sink.context, sink.facts);
    if (m.code == "editorWarning" && read_raw_texture(m, sink)) return;
    issue_text(sink.findings, sink.test_name, m.code, std::string(file), std::move(m.text));
}

}  // namespace

// The tests run from the most specific to the most general. In an editorError element only a
// message that begins with "Error" starts as an error, the others as warnings, before `refined`
// looks at the words. A lightwarning is settled before the "clip distance" test, which would
// otherwise take its messages. An unknown element's name becomes the code itself, as a view that
// lasts no longer than the name passed in.
std::string_view i3d_message_code(std::string_view element_name, std::string_view message) {
    if (element_name == "physicsPropertyTest") return physics_code(message);
    if (message.contains("Action Tracing Available")) return "actionTracing";
    if (message.contains("Missing I3D attribute")) return "missingI3dAttribute";
    if (element_name == "editorError")
        return refined(message.starts_with("Error") ? "editorError" : "editorWarning", message);
    if (element_name == "lightwarning") return "lightClip";
    if (message.contains("polycount")) return "polycount";
    if (message.contains("clip distance")) return "clipDistance";
    if (element_name == "editorWarning") return refined("editorWarning", message);
    return element_name;
}

// Messages of an i3d whose file is unknown are read all the same, with an empty file. An i3d
// element without children adds nothing.
void read_faulty_i3ds(XmlNode section, IssueSink& sink) {
    for (XmlNode i3d : section.child_elements()) {
        const std::string file = i3d_file(i3d, sink.context);
        for (XmlNode message : i3d.child_elements()) read_message(message, file, sink);
    }
}

}  // namespace vrn
