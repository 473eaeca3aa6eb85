/*
 * Changes how many bits of each ground pixel hold the worked direction and carries that change
 * through the field-ground file, map.xml, the map i3d and the ground map. apply_ground_angles gets
 * a GroundAnglesPlan from plan_ground_angles; without a backup it turns the plan into a dry-run
 * answer, with one it hands plan.writes to the change runner. The steps share one AngleChannels
 * worked out from the layer as read. Its new_total can still drop after a scan of the pixels, so
 * that scan comes before the channel limit is checked and before text is edited. The text edits
 * and remap_angle_pixel move channels by the same distance, which keeps the files in step with the
 * pixels.
 */
#include "core/layers/ground/ground.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/layers/ground/groundshared.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What changing the angle channels says to the user.
constexpr struct {
    // Refusing and failing a change.
    std::string_view not_in_map = "{} lies outside the map folder, so it is not changed.";
    std::string_view no_angle_part = "No groundAngle part.";
    // Filled by refuse_impossible_change with the limits 2 and 7 and the direction counts they
    // give, 4 and 128.
    std::string_view angle_bits_range = "Pick between {} and {} angle channels ({} to {} directions).";
    std::string_view angle_bits_already = "The map already has {} angle channels.";
    std::string_view i3d_not_in_map = "The map i3d is not inside the map folder, so it is not changed.";
    std::string_view map_xml_not_in_map = "map.xml is not inside the map folder, so it is not changed.";
    std::string_view too_many_channels = "That needs {} channels in the ground layer; it can have at most {}.";
    std::string_view i3d_edit_unsafe =
        "The terrainDetail layer of the map i3d could not be edited safely. Nothing was written.";
    // Takes the ground map's path, the channel count in its own header and the count the i3d layer
    // led the plan to expect, in that order.
    std::string_view ground_map_channels_now = "{} has {} channels, not {}.";
    std::string_view ground_map_shorter = "Verification failed: the new ground map is shorter. Nothing was written.";
    std::string_view ground_map_unverified =
        "Verification failed while re-packing the ground map. Nothing was written.";
    std::string_view i3d_changed_meanwhile = "The map i3d changed while it was being edited. Nothing was written.";

    // The answer of a change.
    std::string_view game_copy_placeholder = "(copy of the game's fieldGround file)";
    std::string_view copied_from_game = "{} is copied from the game into the map first, so the map can change it.";
    std::string_view directions_rounded =
        "Ground that was already worked keeps its direction, rounded to the nearest of the {} new directions.";
    std::string_view directions_kept = "Ground that was already worked keeps exactly the direction it had.";
    std::string_view savegames_keep_layout =
        "Savegames started before this have the old layout in their ground map: start a new savegame to play with it.";
    std::string_view png_not_changed = "{}: is not changed: the game and GIANTS Editor read the .gdm.";
    std::string_view empty_channel_left_out =
        "The layer had {} empty channel above the ones the game reads; it is left out.";
    std::string_view empty_channels_left_out =
        "The layer had {} empty channels above the ones the game reads; they are left out.";
    std::string_view paint_groups_set =
        "GIANTS Editor's paint groups of the ground layer are set to what the game reads.";
} angle_texts;

}  // namespace

// The opening tag carries no indent because the text replaces an existing group in place, where
// the indent already stands before it. The option lines and the closing tag start new lines, so
// they get the indent themselves.
std::string build_angle_group(std::string_view name, std::uint8_t first_channel, std::uint8_t bits,
                              std::string_view indent, std::string_view newline) {
    std::string out = fmt::format("<Group name=\"{}\" firstChannel=\"{}\" numChannels=\"{}\" >", escape_attr(name),
                                  first_channel, bits);
    const std::uint32_t steps = std::uint32_t{1} << bits;
    // Value 0 gets no option, so 3 bits list the values 1 to 7. The half circle is split into
    // 2^bits steps: with 3 bits, value 3 is 3 * 180 / 8 = 67.5 degrees.
    for (std::uint32_t i = 1; i < steps; ++i) {
        // Five decimals hold the finest step exactly: at 7 bits it is 180 / 128 = 1.40625. Zeros
        // are stripped before the point, so 45.00000 becomes "45." and then "45", and the zero of
        // a whole 90 survives because the point stops the first loop.
        std::string angle = fmt::format("{:.5f}", double(i) * 180.0 / double(steps));
        while (angle.ends_with('0')) angle.pop_back();
        while (angle.ends_with('.')) angle.pop_back();
        out += fmt::format("{}{}  <Option value=\"{}\" name=\"-{} Degrees\"/>", newline, indent, i, angle);
    }
    out += fmt::format("{}{}</Group>", newline, indent);
    return out;
}

// Rewrites one pixel when the part at channels f to f+o-1 becomes n bits wide. It cuts the pixel
// into the bits below the part, the part itself and the bits above it, converts the middle piece
// and joins them again. With f=4, o=3, n=5, bits 0 to 3 stay, the angle fills bits 4 to 8, and
// what began at bit 7 begins at bit 9.
std::uint32_t remap_angle_pixel(std::uint32_t p, std::uint32_t f, std::uint32_t o, std::uint32_t n) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, and f + o may reach 32 when the
    // part ends at the top of the pixel. These helpers give the full mask or 0 in that case.
    auto mask = [](std::uint32_t bits) { return bits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1; };
    auto shr = [](std::uint32_t v, std::uint32_t s) { return s >= 32 ? 0u : v >> s; };
    auto shl = [](std::uint32_t v, std::uint32_t s) { return s >= 32 ? 0u : v << s; };
    const std::uint32_t a = shr(p, f) & mask(o);
    std::uint32_t moved = 0;
    if (n < o) {
        // Adding half a new step before the shift rounds to the nearest direction. From 5 to 3
        // bits, value 7 (39.375 degrees) gives (7 + 2) >> 2 = 2, which is 45 degrees. The mask
        // wraps the top around: value 31 gives 33 >> 2 = 8, masked to 0, since 180 degrees is the
        // same line as 0.
        moved = shr(a + (std::uint32_t{1} << (o - n - 1)), o - n) & mask(n);
    } else {
        // Widening multiplies by a power of two, so the direction is exact: from 3 to 5 bits,
        // value 3 becomes 12, and 12 * 5.625 is again 67.5 degrees. With n equal to o the shift is
        // 0 and the pixel comes back unchanged.
        moved = shl(a, n - o);
    }
    return shl(shr(p, f + o), f + n) | (p & mask(f)) | shl(moved, f);
}

// ---- changing the angle channels ----
//
// A change is planned whole before anything is written, and the plan is the same for a dry run
// and a real one: read the layer, refuse what cannot be done, work out the channels, plan the
// field-ground file (a copy of the game's, the map's own, or a new one) and map.xml, the i3d and
// the re-packed, verified ground map. A real run then checks the i3d is still what was read and
// hands the writes to the change runner.

namespace {

// Called for files about to be planned for writing; the error names the path so the user can see
// which file the map points at.
Status require_inside(const MapFiles& files, const fs::path& path) {
    if (inside_mod_dir(files, path)) return {};
    return fail_msg(fmt::format(angle_texts.not_in_map, path_display(path)));
}

// Compares with the last entry only, so it drops a repeat that directly follows the same name and
// keeps the list in the order the files were planned.
void push_unique(std::vector<std::string>& list, std::string item) {
    if (list.empty() || list.back() != item) list.push_back(std::move(item));
}

// ---- reading and refusing ----

// What a change starts from: map.xml as it was read and the ground layer read with it.
struct GroundChangeInput {
    // Kept as a TextDoc rather than plain text because plan_field_ground needs it again to encode
    // the edited map.xml, and compares the new text with it to see whether a write is needed.
    TextDoc map_xml;
    GroundLayer layer;
};

// The layer is read from the same map.xml text that is returned, so later edits and the layer
// describe one state of the file. The parsed document ends with this call; new_field_ground parses
// the text again when it needs nodes.
Result<GroundChangeInput> read_ground_change_input(const MapFiles& files, const GameEnv& env) {
    auto map_xml = read_text_doc(files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));
    auto map_doc = parse_xml(map_xml->text, "map.xml");
    if (!map_doc) return fail(std::move(map_doc.error()));
    auto layer = read_ground_layer(files, env, map_xml->text, map_doc->root());
    if (!layer) return fail(std::move(layer.error()));
    return GroundChangeInput{std::move(*map_xml), std::move(*layer)};
}

// Must pass before angle_channels runs, which looks up groundAngle without checking that it is
// there. It also holds bits to 2 to 7, so the later shifts by bits stay well inside 32.
Status refuse_impossible_change(const GroundLayer& layer, std::uint8_t bits) {
    // Only the first problem is reported. It goes ahead of the other checks because they rely on
    // the parts having been read properly.
    if (!layer.problems.empty()) return fail_msg(layer.problems.front());
    const auto angle = layer.parts.find("groundAngle");
    if (angle == layer.parts.end()) return fail_msg(std::string(angle_texts.no_angle_part));
    if (bits < 2 || bits > 7) return fail_msg(fmt::format(angle_texts.angle_bits_range, 2, 7, 4, 128));
    const int o = angle->second.num_channels;
    // Asking for the current width is still accepted when the editor's paint groups disagree with
    // the parts. Then d is 0 and the run repairs only those groups in the i3d.
    if (bits == o && !layer.groups_disagree) return fail_msg(fmt::format(angle_texts.angle_bits_already, o));
    return {};
}

// The channel arithmetic of a change: the angle part at channels f .. f+o-1 becomes `bits`
// wide, and every part from the angle end up moves by d.
struct AngleChannels {
    // First channel of the angle part. It does not change, since the part grows or shrinks at its
    // upper end.
    int f = 0;
    int o = 0;
    int bits = 0;
    // Signed: bits - o, so going from 5 to 3 channels gives -2 and the parts above move down.
    int d = 0;
    int n = 0;          // channels of the layer before
    int angle_end = 0;  // f + o
    int top = 0;        // the end of the highest part the game reads
    int extra = 0;      // channels above it
    // Set only by leave_out_empty_channels once the pixels have been scanned; until then the extra
    // channels count as kept.
    bool extra_left_out = false;
    // First n + d, then less extra if those channels turn out empty. With f=4, o=3, bits=5, n=11
    // and top=9, d is 2 and extra is 2, so the total is 13, or 11 once the empty ones go.
    int new_total = 0;
};

// Pure arithmetic on the layer as read, with no file access. The caller must have made sure that
// groundAngle exists.
AngleChannels angle_channels(const GroundLayer& layer, std::uint8_t bits) {
    const FieldGroundPart& angle = layer.parts.find("groundAngle")->second;
    AngleChannels ch;
    ch.f = angle.first_channel;
    ch.o = angle.num_channels;
    ch.bits = bits;
    ch.d = int(bits) - ch.o;
    ch.n = layer.num_channels;
    ch.angle_end = ch.f + ch.o;
    const auto terrain = terrain_detail_parts(layer);
    // Without terrain detail parts there is no top to measure from, so the whole layer counts as
    // used and extra comes out as 0.
    ch.top = terrain.empty() ? ch.n : int(*parts_top(terrain));
    // Clamped at 0 because the parts may reach higher than the channel count the layer states.
    ch.extra = ch.n < ch.top ? 0 : ch.n - ch.top;
    ch.new_total = ch.n + ch.d;
    return ch;
}

// Nothing is written outside the map folder, whatever its files name.
Status require_files_inside(const MapFiles& files, const GroundLayer& layer, const AngleChannels& ch) {
    if (!files.map_i3d_inside) return fail_msg(std::string(angle_texts.i3d_not_in_map));
    // The ground map is rewritten only when the width changes, so a repair of the paint groups
    // does not ask where it lies.
    if (ch.d != 0) return require_inside(files, layer.density_map_path);
    return {};
}

// The ground map's bytes, read the first time a step needs them.
Status read_ground_map_once(const GroundLayer& layer, std::optional<std::string>& bytes) {
    // A scan for empty channels may already have loaded the file. Keeping those bytes means the
    // scan, the re-pack and the verification work on one and the same reading.
    if (bytes) return {};
    auto read = read_file(layer.density_map_path, ReadKind::Layer);
    if (!read) return fail(std::move(read.error()));
    bytes = std::move(*read);
    return {};
}

// Channels above every part the game reads are left out when no pixel uses them.
Status leave_out_empty_channels(std::string_view gdm, AngleChannels& ch) {
    auto decoder = GdmDecoder::create(gdm);
    if (!decoder) return fail(std::move(decoder.error()));
    std::vector<std::uint32_t> chunk(decoder->header.chunk_pixels());
    std::uint32_t seen = 0;
    while (true) {
        auto more = decoder->next_chunk(chunk);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        // With top at 32 there are no bits above it, and the shift itself would be undefined, so
        // the pixel adds nothing.
        for (const std::uint32_t p : chunk) seen |= ch.top >= 32 ? 0u : p >> ch.top;
    }
    // A single pixel with one of these bits set keeps all the extra channels, which then move by d
    // like the parts below them. If they go, the smaller encoding loses nothing, because the bits
    // were 0 everywhere.
    ch.extra_left_out = seen == 0;
    if (ch.extra_left_out) ch.new_total -= ch.extra;
    return {};
}

// ---- the field-ground file and map.xml ----

// The field-ground text a change edits and where it goes.
struct FieldGroundTarget {
    fs::path path;
    std::string text;                    // before the edit
    // Decides which list names the file: created_files when true, changed_files when it is the
    // map's own file.
    bool created = false;                // a new file or a copy of the game's
    std::optional<TextDoc> game_file;    // a copy of the game's file, written in that file's encoding
    // Stays unset when the map's own file is edited, because map.xml already leads to it.
    std::optional<std::string> map_xml;  // map.xml naming the file, when that changes
};

// A config folder beside map.xml is preferred if it exists; otherwise the file goes next to
// map.xml itself. A map.xml path without a parent falls back to the mod folder.
fs::path field_ground_folder(const MapFiles& files) {
    fs::path folder = files.map_xml.has_parent_path() ? files.map_xml.parent_path() : files.mod_dir;
    if (path_is_folder(folder / "config")) folder /= "config";
    return folder;
}

// The game's file map.xml names, copied beside map.xml under a free name with map.xml pointed at
// the copy; planned, so nothing is written yet. The copy keeps the game file's encoding.
Result<FieldGroundTarget> copy_of_game_field_ground(const MapFiles& files, const GameEnv& env) {
    auto copy = plan_config_copy(files, env, "fieldGround");
    if (!copy) return fail(std::move(copy.error()));
    // Only the path and bytes of this first write are used. The copy still has to be edited, so
    // plan_field_ground adds its own write with the final text instead of passing this one on.
    const PlannedWrite& game_copy = copy->writes.front();
    FieldGroundTarget target;
    target.path = game_copy.path;
    // Decoded from the planned bytes, not from disk, since the copy does not exist yet. The
    // TextDoc is kept so the edited text can be encoded the way the game's file was.
    target.game_file = text_doc_from_bytes(game_copy.bytes);
    target.text = target.game_file->text;
    target.created = true;
    target.map_xml = std::move(copy->map_xml_text);
    return target;
}

// A new, empty file beside map.xml, named in map.xml's <fieldGround> (added when missing).
Result<FieldGroundTarget> new_field_ground(const MapFiles& files, const GroundChangeInput& input,
                                           std::string_view newline) {
    // Checked at the start because a new file is of no use unless map.xml can be changed to name
    // it.
    if (!files.map_xml_inside) return fail_msg(std::string(angle_texts.map_xml_not_in_map));
    FieldGroundTarget target;
    // A file name already taken in the folder is avoided, so the new file does not replace one the
    // user has.
    target.path = unused_file_path(field_ground_folder(files), "fieldGround.xml");
    target.created = true;
    const std::string rel = map_rel(files, target.path);
    auto parsed = parse_xml(input.map_xml.text, "map.xml");
    if (!parsed) return fail(std::move(parsed.error()));
    const XmlNode existing = parsed->root() ? parsed->root().child("fieldGround") : XmlNode{};
    // An existing element gets its filename replaced, so that map.xml does not end up with two
    // fieldGround elements. The offset is valid because the text edited is the very text that was
    // parsed.
    if (existing) {
        target.map_xml = set_attribute(input.map_xml.text, existing.start(), "filename", rel);
    } else {
        auto inserted =
            insert_at_path(input.map_xml.text, {}, fmt::format("<fieldGround filename=\"{}\" />", escape_attr(rel)));
        if (!inserted) return fail(std::move(inserted.error()));
        target.map_xml = std::move(*inserted);
    }
    // The densityMaps element is written empty; edit_field_ground_parts then inserts the parts
    // into it, as it would for a part missing from an existing file.
    target.text = fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>{0}"
        "<fieldGround>{0}    <densityMaps>{0}    </densityMaps>{0}</fieldGround>{0}",
        newline);
    return target;
}

// The map's own field-ground text wins if the layer was read with one. Failing that, a reference
// to the game's file leads to a copy, and only then is a new file made.
Result<FieldGroundTarget> field_ground_target(const MapFiles& files, const GameEnv& env, const GroundChangeInput& input,
                                              std::string_view newline) {
    if (input.layer.field_ground) {
        FieldGroundTarget own;
        own.path = input.layer.field_ground->first;
        own.text = input.layer.field_ground->second;
        return own;
    }
    if (input.layer.config.kind == "game") return copy_of_game_field_ground(files, env);
    return new_field_ground(files, input, newline);
}

// Edits one part of a field-ground text: the attributes of its element, or a new element.
Result<std::string> edit_ground_part(std::string_view text, const std::string& name, std::uint8_t first,
                                     std::uint8_t count, bool angle) {
    // Parsed on each call because the previous edit may have shifted the offsets in the text.
    auto doc = parse_xml(text, "fieldGround");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const XmlNode maps = root ? root.child("densityMaps") : XmlNode{};
    XmlNode element;
    if (maps) {
        for (XmlNode el : maps.child_elements())
            if (el.qname() == name) {
                // The first element of that name is the one edited; later ones with the same name
                // are left as they are.
                element = el;
                break;
            }
    }
    if (element) {
        // The same start offset serves all the attribute edits, since each changes text after the
        // start of the tag and never moves the tag itself.
        std::string out = set_attribute(text, element.start(), "firstChannel", std::to_string(first));
        out = set_attribute(out, element.start(), "numChannels", std::to_string(count));
        // The largest value that fits the new width: 5 channels give 31. Other parts keep their
        // own maxValue, because they move but do not change width.
        if (angle) out = set_attribute(out, element.start(), "maxValue", std::to_string((1u << count) - 1));
        return out;
    }
    const std::string max = angle ? fmt::format(" maxValue=\"{}\"", (1u << count) - 1) : std::string();
    return insert_at_path(
        text, {Step("densityMaps")},
        fmt::format("<{} useDefaultTerrainDetail=\"true\" firstChannel=\"{}\" numChannels=\"{}\"{} />", name, first,
                    count, max));
}

// The angle part gets its new width; the parts above it move up or down with it.
Result<std::string> edit_field_ground_parts(std::string text, const GroundLayer& layer, const AngleChannels& ch) {
    for (const auto& [name, p] : terrain_detail_parts(layer)) {
        const bool is_angle = name == "groundAngle";
        // Parts that begin below the end of the angle keep their channels. With the angle at 4 to
        // 6 widened to 5 channels, a part at 0 is skipped and a part at 7 is written as 9.
        if (!is_angle && p.first_channel < ch.angle_end) continue;
        const auto first = static_cast<std::uint8_t>(is_angle ? ch.f : p.first_channel + ch.d);
        auto edited = edit_ground_part(text, name, first,
                                       is_angle ? static_cast<std::uint8_t>(ch.bits) : p.num_channels, is_angle);
        if (!edited) return fail(std::move(edited.error()));
        text = std::move(*edited);
    }
    // Each edit parses its input, so the result of the last one has not been parsed yet; this
    // catches a broken text before it enters the plan.
    if (auto check = parse_xml(text, "fieldGround"); !check) return fail(std::move(check.error()));
    return text;
}

// The field-ground file first, then map.xml when it comes to name it.
Status plan_field_ground(const MapFiles& files, const GameEnv& env, const GroundChangeInput& input,
                         const AngleChannels& ch, std::string_view newline, GroundAnglesPlan& plan) {
    // Fills both sides of the plan: the file lists for the user and the writes for the runner. A
    // failure part way leaves entries in plan, which plan_ground_angles then discards with its own
    // failure.
    auto target = field_ground_target(files, env, input, newline);
    if (!target) return fail(std::move(target.error()));
    const std::string rel = map_rel(files, target->path);
    if (target->created) plan.result.created_files.push_back(rel);
    // The last field, map_xml, is left empty here and filled below once map.xml is known to
    // change. dry_run_answer uses both names to reword the file lists.
    if (target->game_file) plan.game_copy = GroundAnglesPlan::GameCopy{input.layer.config.reference, rel, {}};
    if (Status in = require_inside(files, target->path); !in) return in;
    auto text = edit_field_ground_parts(std::move(target->text), input.layer, ch);
    if (!text) return fail(std::move(text.error()));
    if (!target->created) push_unique(plan.result.changed_files, rel);
    if (target->game_file) {
        // The copy is encoded like the game's file it came from, and this can fail if the text
        // cannot be encoded. The map's own file or a new one goes as plain text in TextLike form
        // instead.
        auto bytes = encode_text_doc(*target->game_file, *text, path_display(target->path));
        if (!bytes) return fail(std::move(bytes.error()));
        plan.writes.push_back({target->path, std::move(*bytes)});
    } else {
        plan.writes.push_back({target->path, std::move(*text), PlannedWrite::Form::TextLike});
    }
    // Nothing to do when no new map.xml text was made or when it equals what was read; map.xml
    // then appears neither in the writes nor in changed_files.
    if (!target->map_xml || *target->map_xml == input.map_xml.text) return {};
    if (!files.map_xml_inside) return fail_msg(std::string(angle_texts.map_xml_not_in_map));
    const std::string map_xml_rel = map_rel(files, files.map_xml);
    push_unique(plan.result.changed_files, map_xml_rel);
    if (plan.game_copy) plan.game_copy->map_xml = map_xml_rel;
    auto map_xml = encode_text_doc(input.map_xml, *target->map_xml, path_display(files.map_xml));
    if (!map_xml) return fail(std::move(map_xml.error()));
    plan.writes.push_back({files.map_xml, std::move(*map_xml)});
    return {};
}

// ---- the map i3d ----

std::string newline_of(std::string_view text) { return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

// The editor's paint groups set to what the game reads, last first so earlier offsets stay valid.
std::string set_paint_groups(const GroundLayer& layer, const AngleChannels& ch, std::string_view newline) {
    std::string i3d = layer.i3d_text;
    // The same rule the field-ground parts follow, so groups and parts land on the same channels:
    // with angle_end 7 and d 2, a first channel of 7 becomes 9 and 3 stays 3.
    auto moved_first = [&](int first) { return first >= ch.angle_end ? first + ch.d : first; };
    // Going backwards relies on layer.groups being in the order they stand in the text. An edit
    // then shifts only text behind the groups still to come.
    for (auto g = layer.groups.rbegin(); g != layer.groups.rend(); ++g) {
        const auto part_name = normalize_group_name(g->name);
        int want_first = 0;
        int want_count = 0;
        if (part_name == std::optional<std::string>("groundAngle")) {
            // The whole element is rebuilt, not just its attributes, because its options list one
            // entry per direction and their number and angles depend on the width. The group keeps
            // the name it had.
            i3d.replace(g->start, g->end - g->start,
                        build_angle_group(g->name, static_cast<std::uint8_t>(ch.f), static_cast<std::uint8_t>(ch.bits),
                                          line_indent(i3d, g->start), newline));
            continue;
        }
        const auto part = part_name ? layer.parts.find(*part_name) : layer.parts.end();
        // For a part the game reads, the part's channels decide and not the group's own numbers.
        // This is what corrects a group that disagrees.
        if (part != layer.parts.end() && part->second.in_terrain_detail) {
            want_first = moved_first(part->second.first_channel);
            want_count = part->second.num_channels;
        } else if (g->first_channel && g->num_channels) {
            // A group that matches no such part has nothing to be corrected against, so it keeps
            // its width and just moves along if it lies above the angle.
            want_first = moved_first(*g->first_channel);
            want_count = *g->num_channels;
        } else {
            continue;
        }
        // Attributes that already hold the wanted value are not rewritten. The text then stays
        // identical when nothing changes, which is how plan_i3d knows that no write is needed.
        if (g->first_channel != std::optional<std::uint8_t>(static_cast<std::uint8_t>(want_first)))
            i3d = set_attribute(i3d, g->start, "firstChannel", std::to_string(want_first));
        if (g->num_channels != std::optional<std::uint8_t>(static_cast<std::uint8_t>(want_count)))
            i3d = set_attribute(i3d, g->start, "numChannels", std::to_string(want_count));
    }
    return i3d;
}

// The terrainDetail layer's channel count, compression and split for the new layout.
std::string set_layer_channels(std::string i3d, const GroundLayer& layer, const AngleChannels& ch) {
    // The paint groups have been edited by now, so tag_offset holds only if they lie behind the
    // layer's start tag; check_i3d_edit_landed confirms that the layer still starts there.
    i3d = set_attribute(i3d, layer.tag_offset, "numDensityMapChannels", std::to_string(ch.new_total));
    i3d = set_attribute(i3d, layer.tag_offset, "compressionChannels", std::to_string(ch.new_total));
    std::string combined;
    for (const CombinedRange& c : layer.combined) {
        int first = c.first;
        int count = c.count;
        // Only a range that covers exactly the angle part takes the new width. With f=4, o=3 and
        // bits=5, a range "4 3" becomes "4 5" and "7 2" becomes "9 2", each with its value kept.
        if (first == ch.f && count == ch.o) {
            count = ch.bits;
        } else if (first >= ch.angle_end) {
            first += ch.d;
        }
        if (!combined.empty()) combined += ';';
        combined += fmt::format("{} {} {}", first, count, c.value);
    }
    return set_attribute(i3d, layer.tag_offset, "combinedValuesChannels", combined);
}

// The edit must have landed on the live layer: the edited text parses and its terrainDetail
// layer carries the new channel count.
Status check_i3d_edit_landed(std::string_view i3d, const GroundLayer& layer, int new_total) {
    // Parsing again proves more than a text search would: the count must sit on the element that
    // find_terrain_detail picks, at the old offset, and not in a comment or another layer.
    auto check = parse_xml(i3d, "map i3d");
    if (!check) return fail(std::move(check.error()));
    const XmlNode edited = find_terrain_detail(*check);
    if (!edited || edited.start() != layer.tag_offset ||
        strict_u8(edited.attribute("numDensityMapChannels")) !=
            std::optional<std::uint8_t>(static_cast<std::uint8_t>(new_total))) {
        return fail_msg(std::string(angle_texts.i3d_edit_unsafe));
    }
    return {};
}

Status plan_i3d(const MapFiles& files, const GroundLayer& layer, const AngleChannels& ch, GroundAnglesPlan& plan) {
    // Runs even when d is 0, since the groups may need repair while the layer's own channels stay.
    std::string i3d = set_paint_groups(layer, ch, newline_of(layer.i3d_text));
    if (ch.d != 0) i3d = set_layer_channels(std::move(i3d), layer, ch);
    if (i3d == layer.i3d_text) return {};
    if (Status landed = check_i3d_edit_landed(i3d, layer, ch.new_total); !landed) return landed;
    push_unique(plan.result.changed_files, map_rel(files, files.map_i3d));
    // Kept for the check just before writing. It stays unset when the i3d needs no edit, and
    // apply_ground_angles_plan then skips that check.
    plan.i3d_read = layer.i3d_text;
    plan.writes.push_back({files.map_i3d, std::move(i3d), PlannedWrite::Form::TextLike});
    return {};
}

// ---- the ground map ----

Result<std::string> remap_ground_map(const MapFiles& files, const GroundLayer& layer, std::string_view gdm,
                                     const AngleChannels& ch) {
    auto decoder = GdmDecoder::create(gdm);
    if (!decoder) return fail(std::move(decoder.error()));
    // The edits so far were worked out from the count in the i3d. If the map's own header says
    // otherwise, the bits would be cut at the wrong places, so the change stops here.
    if (decoder->header.num_channels != ch.n) {
        return fail_msg(fmt::format(angle_texts.ground_map_channels_now, map_rel(files, layer.density_map_path),
                                    decoder->header.num_channels, ch.n));
    }
    GdmHeader header = decoder->header;
    header.num_channels = static_cast<std::uint8_t>(ch.new_total);
    // A single boundary at the new total, the same number set_layer_channels writes to
    // compressionChannels.
    header.boundaries = {static_cast<std::uint8_t>(ch.new_total)};
    GdmEncoder encoder = GdmEncoder::create(header);
    std::vector<std::uint32_t> chunk(decoder->header.chunk_pixels());
    while (true) {
        auto more = decoder->next_chunk(chunk);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        // Remapped in place: the chunk is refilled by the decoder on the next round, and the
        // encoder gets it before that.
        for (std::uint32_t& p : chunk) p = remap_angle_pixel(p, ch.f, ch.o, ch.bits);
        encoder.push_chunk(chunk);
    }
    return std::move(encoder).finish();
}

// Decodes both maps side by side: every new pixel must be the old one remapped. Returns the
// number of pixels with worked ground (an angle other than 0).
Result<std::uint64_t> verify_ground_map(std::string_view old_gdm, std::string_view new_gdm, const AngleChannels& ch) {
    // Decodes the re-packed bytes from scratch, so what is tested is what will be written and not
    // the pixels still in memory.
    auto old_dec = GdmDecoder::create(old_gdm);
    if (!old_dec) return fail(std::move(old_dec.error()));
    auto new_dec = GdmDecoder::create(new_gdm);
    if (!new_dec) return fail(std::move(new_dec.error()));
    std::vector<std::uint32_t> old_chunk(old_dec->header.chunk_pixels());
    std::vector<std::uint32_t> new_chunk(new_dec->header.chunk_pixels());
    std::uint64_t worked = 0;
    const std::uint32_t angle_mask = (std::uint32_t{1} << ch.bits) - 1;
    while (true) {
        auto old_more = old_dec->next_chunk(old_chunk);
        if (!old_more) return fail(std::move(old_more.error()));
        if (!*old_more) break;
        auto new_more = new_dec->next_chunk(new_chunk);
        if (!new_more) return fail(std::move(new_more.error()));
        if (!*new_more) return fail_msg(std::string(angle_texts.ground_map_shorter));
        // Pixels are compared by index, so chunks of different sizes could not be matched and must
        // stop the run before the loop.
        if (old_chunk.size() != new_chunk.size()) return fail_msg(std::string(angle_texts.ground_map_unverified));
        for (std::size_t i = 0; i < old_chunk.size(); ++i) {
            if (new_chunk[i] != remap_angle_pixel(old_chunk[i], ch.f, ch.o, ch.bits))
                return fail_msg(std::string(angle_texts.ground_map_unverified));
            // Counted after the remap, so ground whose direction rounds to 0 is not included:
            // going from 3 to 2 bits, value 7 gives (7 + 1) >> 1 = 4, masked to 0.
            if (((new_chunk[i] >> ch.f) & angle_mask) != 0) ++worked;
        }
    }
    return worked;
}

Status plan_ground_map(const MapFiles& files, const GroundLayer& layer, std::string_view gdm, const AngleChannels& ch,
                       GroundAnglesPlan& plan) {
    // Named the same way in plan_ground_angles for a dry run, so both kinds of run list the ground
    // map after the i3d.
    push_unique(plan.result.changed_files, map_rel(files, layer.density_map_path));
    auto repacked = remap_ground_map(files, layer, gdm, ch);
    if (!repacked) return fail(std::move(repacked.error()));
    auto worked = verify_ground_map(gdm, *repacked, ch);
    if (!worked) return fail(std::move(worked.error()));
    // Set only here, so a change that repairs just the paint groups leaves the count empty.
    plan.result.worked_pixels = *worked;
    plan.writes.push_back({layer.density_map_path, std::move(*repacked)});
    return {};
}

// ---- the answer ----

GroundAnglesResult starting_result(const MapFiles& files, const AngleChannels& ch) {
    GroundAnglesResult result;
    result.map = files.title;
    result.from_bits = static_cast<std::uint8_t>(ch.o);
    result.to_bits = static_cast<std::uint8_t>(ch.bits);
    result.from_total = static_cast<std::uint8_t>(ch.n);
    result.to_total = static_cast<std::uint8_t>(ch.new_total);
    return result;
}

// Call it once the channels are final, since extra_left_out decides on one of the notes. The notes
// about directions and savegames are given only when the width changes.
std::vector<std::string> angle_change_notes(const MapFiles& files, const GroundLayer& layer, const AngleChannels& ch) {
    std::vector<std::string> notes;
    if (ch.d != 0) {
        notes.push_back(ch.bits < ch.o ? fmt::format(angle_texts.directions_rounded, 1u << ch.bits)
                                       : std::string(angle_texts.directions_kept));
        notes.emplace_back(angle_texts.savegames_keep_layout);
        fs::path png = layer.density_map_path;
        png.replace_extension("png");
        // Noted only if the i3d names the layer's file as a .png and such a file lies beside the
        // ground map; otherwise there is no second file to wonder about.
        if (path_is_file(png) && ends_with_ascii_ci(layer.density_map_file, ".png")) {
            notes.push_back(fmt::format(angle_texts.png_not_changed, map_rel(files, png)));
        }
    }
    if (ch.extra_left_out) {
        notes.push_back(ch.extra == 1 ? fmt::format(angle_texts.empty_channel_left_out, ch.extra)
                                      : fmt::format(angle_texts.empty_channels_left_out, ch.extra));
    }
    if (layer.groups_disagree) notes.emplace_back(angle_texts.paint_groups_set);
    return notes;
}

// A dry run's answer: the copy of the game's file is named by where it comes from and stands for
// pointing map.xml at it, and pixels are counted only by a run that writes.
GroundAnglesResult dry_run_answer(GroundAnglesPlan plan) {
    GroundAnglesResult answer = std::move(plan.result);
    answer.worked_pixels.reset();
    if (plan.game_copy) {
        // The path was put in created_files by plan_field_ground in exactly this form, so
        // comparing the strings finds it.
        std::replace(answer.created_files.begin(), answer.created_files.end(), plan.game_copy->path,
                     std::string(angle_texts.game_copy_placeholder));
        std::erase(answer.changed_files, plan.game_copy->map_xml);
        // Put first because the copy is the step the other changes build on.
        answer.notes.insert(answer.notes.begin(), fmt::format(angle_texts.copied_from_game, plan.game_copy->reference));
    }
    return answer;
}

// The files must still be what was read: a change made meanwhile is never overwritten.
Status apply_ground_angles_plan(const MapFiles& files, Backup& backup, const GroundAnglesPlan& plan) {
    if (plan.i3d_read) {
        // Read again at the last moment and compared as text with what the plan was made from. A
        // difference ends the run before the change runner is called.
        auto now = read_text_doc(files.map_i3d);
        if (!now) return fail(std::move(now.error()));
        if (now->text != *plan.i3d_read) return fail_msg(std::string(angle_texts.i3d_changed_meanwhile));
    }
    return apply_planned_writes(backup, plan.writes);
}

}  // namespace

// Writes nothing itself. With GroundMapWork::NameOnly the ground map is listed as changed but
// neither re-packed nor verified, which spares a dry run the slowest step.
Result<GroundAnglesPlan> plan_ground_angles(const MapFiles& files, const GameEnv& env, std::uint8_t bits,
                                            GroundMapWork ground_map) {
    auto input = read_ground_change_input(files, env);
    if (!input) return fail(std::move(input.error()));
    const GroundLayer& layer = input->layer;
    if (Status refused = refuse_impossible_change(layer, bits); !refused) return fail(std::move(refused.error()));
    AngleChannels ch = angle_channels(layer, bits);
    if (Status inside = require_files_inside(files, layer, ch); !inside) return fail(std::move(inside.error()));
    std::optional<std::string> gdm;
    // The scan is done only if channels move and some lie above top. When the width stays, the
    // ground map is not rewritten, so nothing could be left out.
    if (ch.d != 0 && ch.extra > 0) {
        if (Status read = read_ground_map_once(layer, gdm); !read) return fail(std::move(read.error()));
        if (Status scanned = leave_out_empty_channels(*gdm, ch); !scanned) return fail(std::move(scanned.error()));
    }
    // Checked after the scan because dropping empty channels can bring a layer back under the
    // limit that n + d alone would exceed.
    if (ch.new_total > kMaxGroundChannels) {
        return fail_msg(fmt::format(angle_texts.too_many_channels, ch.new_total, kMaxGroundChannels));
    }

    GroundAnglesPlan plan;
    plan.result = starting_result(files, ch);
    if (ch.d != 0) {
        Status planned = plan_field_ground(files, env, *input, ch, newline_of(layer.i3d_text), plan);
        if (!planned) return fail(std::move(planned.error()));
    }
    if (Status planned = plan_i3d(files, layer, ch, plan); !planned) return fail(std::move(planned.error()));
    if (ch.d != 0 && ground_map == GroundMapWork::NameOnly) {
        push_unique(plan.result.changed_files, map_rel(files, layer.density_map_path));
    } else if (ch.d != 0) {
        // Does nothing if the scan above has already loaded the bytes.
        if (Status read = read_ground_map_once(layer, gdm); !read) return fail(std::move(read.error()));
        if (Status planned = plan_ground_map(files, layer, *gdm, ch, plan); !planned)
            return fail(std::move(planned.error()));
    }
    plan.result.notes = angle_change_notes(files, layer, ch);
    return plan;
}

// The backup pointer picks the kind of run: null asks for a dry run, which returns before any
// write. Both kinds go through the same plan and so are refused for the same reasons.
Result<GroundAnglesResult> apply_ground_angles(const MapFiles& files, const GameEnv& env, Backup* backup,
                                               std::uint8_t bits) {
    auto plan = plan_ground_angles(files, env, bits, backup ? GroundMapWork::Repack : GroundMapWork::NameOnly);
    if (!plan) return fail(std::move(plan.error()));
    if (backup == nullptr) return dry_run_answer(std::move(*plan));
    if (Status written = apply_ground_angles_plan(files, *backup, *plan); !written)
        return fail(std::move(written.error()));
    // Set only after the writes succeeded; a dry run and a failed one never reach this line.
    plan->result.applied = true;
    return std::move(plan->result);
}

void to_json(Json& json, const GroundAnglesResult& r) {
    json = Json::object();
    json["map"] = r.map;
    json["applied"] = r.applied;
    json["from_bits"] = r.from_bits;
    json["to_bits"] = r.to_bits;
    json["from_total"] = r.from_total;
    json["to_total"] = r.to_total;
    json["changed_files"] = r.changed_files;
    json["created_files"] = r.created_files;
    // Null means the pixels were not counted, as in a dry run or a repair of the paint groups,
    // while 0 means they were counted and no worked ground was found.
    json["worked_pixels"] = r.worked_pixels ? Json(*r.worked_pixels) : Json(nullptr);
    json["notes"] = r.notes;
}

}  // namespace vrn
