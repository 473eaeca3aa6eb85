/*
 * Adds one placeable, vehicle or hand tool to the map's default list of that kind, as a text edit
 * that leaves the existing entries alone. decode_json fills a NewEntry from the request;
 * add_starting_entry checks it, finds the list file, settles the height and gets the text, from
 * disk or as an empty list. insert_list_entry then makes a unique id, builds the entry and places
 * it, and only a result that parses again is written. The AddedEntry that comes back tells where
 * the entry went and goes out through to_json.
 */
#include "core/world/farms/add.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/formats/xml/xmledit.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/farms/lists.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// One row per kind that can be added. The kind is matched against the request and against the
// map's default lists, word and attribute only fill messages, and id_prefix starts the new unique
// id.
struct AddKind {
    std::string_view kind;
    std::string_view word;
    std::string_view attribute;
    std::string_view id_prefix;
};

// The prefixes go into the ids exactly as spelled here, the capitals of HandTool included.
constexpr AddKind kAddKinds[] = {
    {"placeables", "placeables", "defaultPlaceablesXMLFilename", "placeable"},
    {"vehicles", "vehicles", "defaultVehiclesXMLFilename", "vehicle"},
    {"handTools", "hand tools", "defaultHandToolsXMLFilename", "HandTool"},
};

// These are formatted through fmt::runtime, so a placeholder without an argument shows up as an
// exception when the message is built, not as a compile error. The order counts: game_list takes
// the word, the path and then the attribute.
constexpr struct {
    std::string_view kind = "Only placeables, vehicles and hand tools can be added, not \"{}\".";
    std::string_view farm_id = "Farm id must be 0 (common ground) to {}.";
    std::string_view no_file = "Pick what to add first.";
    std::string_view no_list =
        "modDesc.xml names no default {} list ({} on its <map> entry), so there is nowhere to add this. Name one in "
        "modDesc.xml first.";
    std::string_view game_list =
        "The map uses the game's own default {} list ({}), which the app does not change. Copy that list into the map "
        "and name the copy in modDesc.xml ({}), then add to it.";
    std::string_view outside =
        "The map's default {} list ({}) lies outside the map's folder, so the app does not change it.";
    std::string_view terrain = "The terrain's height could not be read ({}). Type a height instead.";
} farm_add_texts;

// Matches the exact spelling, so "handtools" is not found and gives null. The pointer leads into
// the constant table and stays valid.
const AddKind* add_kind(std::string_view kind) {
    const auto found = std::ranges::find(kAddKinds, kind, &AddKind::kind);
    return found == std::end(kAddKinds) ? nullptr : &*found;
}

// FNV-1a over "filename|now_ns|n", with n also mixed into the starting value, so the two halves of
// an id differ. The product is meant to wrap at 64 bits.
std::uint64_t fnv_id_part(std::string_view filename, std::uint64_t now_ns, std::uint64_t n) {
    const std::string text = fmt::format("{}|{}|{}", filename, now_ns, n);
    std::uint64_t hash = 14695981039346656037ull ^ n;
    // The bytes are taken as unsigned; a signed char above 127 would be sign-extended and flip the
    // upper bits of the hash.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The id is the prefix and 32 hex digits, from two hashes padded to 16 digits each. The first try
// uses n = 1 and 2, and if that id is taken the next uses 3 and 4, until one is free. Free means
// not used as a uniqueId by any element of this one document; other lists are not looked at.
std::string unique_id_for(const XmlDocument& doc, std::string_view prefix, std::string_view filename,
                          std::uint64_t now_ns) {
    // Holds views, not copies, so it must not outlive the document.
    std::set<std::string_view> taken;
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        if (const auto unique_id = doc.node(id).attribute("uniqueId")) taken.insert(*unique_id);
    }
    for (std::uint64_t k = 0;; ++k) {
        std::string id = fmt::format("{}{:016x}{:016x}", prefix, fnv_id_part(filename, now_ns, 2 * k + 1),
                                     fnv_id_part(filename, now_ns, 2 * k + 2));
        if (!taken.contains(id)) return id;
    }
}

// The indentation of the last entry's line, four spaces without a usable one.
std::string entry_indent(std::string_view text, const XmlNode& last) {
    if (!last) return "    ";
    const std::size_t start = last.start();
    // At offset 0 there is nothing to search, and start - 1 would wrap round to the largest
    // offset.
    const std::size_t newline = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view indent = text.substr(line_start, start - line_start);
    // In "<vehicles>\n  <vehicle/>" the line starts at 11 and the entry at 13, which gives two
    // spaces. An entry at the very start of its line, or one with other text before it, gives no
    // usable indentation.
    const bool blank =
        !indent.empty() && std::ranges::all_of(indent, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
    return blank ? std::string(indent) : "    ";
}

// The line break, the indentation of the entry itself and the extra indentation of an element
// inside it. insert_list_entry takes all three from the existing text so that the new lines match
// it.
struct EntryLayout {
    std::string nl;
    std::string ind;
    std::string step;
};

// Tests for placeables and vehicles and treats every other kind as a hand tool, so the kind must
// have been checked before. The id needs no escaping, being a prefix from the table and hex
// digits. An absent price leaves the attribute out, while a price of 0 is written.
std::string entry_text(std::string_view kind, const NewEntry& entry, std::optional<double> height, std::string_view uid,
                       const EntryLayout& at) {
    const std::string file = escape_attr_value(trim_white_space(entry.filename), '"');
    const std::string price = entry.price ? fmt::format(" price=\"{}\"", format_number(*entry.price)) : "";
    const std::string starter = entry.starter ? " defaultFarmProperty=\"true\"" : "";
    // An absent height becomes 0 here, which matters only to kinds that write a position; hand
    // tools do not.
    const std::string position =
        fmt::format("{} {} {}", format_number(entry.x), format_number(height.value_or(0)), format_number(entry.z));
    const std::string rotation = fmt::format("0 {} 0", format_number(entry.rot_y));
    if (kind == "placeables")
        return fmt::format(
            "<placeable filename=\"{}\" uniqueId=\"{}\" position=\"{}\" rotation=\"{}\" age=\"0\"{} farmId=\"{}\"{}{}/>",
            file, uid, position, rotation, price, entry.farm_id, starter,
            entry.with_farmland ? " boughtWithFarmlandOverwrite=\"true\"" : "");
    // A vehicle keeps its position and rotation on a component element inside it, not on its own
    // tag. Farm 0 gives the state NONE, any other farm OWNED.
    if (kind == "vehicles")
        return fmt::format(
            "<vehicle filename=\"{}\" uniqueId=\"{}\" age=\"0\"{} farmId=\"{}\" propertyState=\"{}\" "
            "operatingTime=\"0\"{}>{}{}{}<component index=\"1\" position=\"{}\" rotation=\"{}\"/>{}{}</vehicle>",
            file, uid, price, entry.farm_id, entry.farm_id == 0 ? "NONE" : "OWNED", starter, at.nl, at.ind, at.step,
            position, rotation, at.nl, at.ind);
    const std::string head = fmt::format("<handTool filename=\"{}\" uniqueId=\"{}\" farmId=\"{}\" age=\"0.000000\"{}",
                                         file, uid, entry.farm_id, price);
    const std::string_view holder = entry.holder ? trim_white_space(*entry.holder) : std::string_view();
    // A blank holder counts as none, and the hand tool is then closed in its own tag.
    if (holder.empty()) return head + "/>";
    return fmt::format("{}>{}{}{}<holder uniqueId=\"{}\"/>{}{}</handTool>", head, at.nl, at.ind, at.step,
                       escape_attr_value(holder, '"'), at.nl, at.ind);
}

// Where the entry goes and what surrounds it.
std::string place_entry(std::string_view text, const XmlNode& root, const XmlNode& last, std::string_view entry,
                        const EntryLayout& at) {
    std::string out(text);
    // The entry goes right behind the last one, so whatever follows there, such as the root's
    // closing line, stays as it is.
    if (last) return out.insert(last.end(), fmt::format("{}{}{}", at.nl, at.ind, entry));
    const std::size_t tag_end = root.start_tag_end();
    // A root closed in its own tag has no inside to insert into, so it is opened up. In "<vehicles
    // />" the slash is at 10 and close moves back over the space to 9; from there on the text
    // becomes ">", the entry and a separate end tag.
    if (tag_end == root.end() && text.substr(0, tag_end).ends_with("/>")) {
        std::size_t close = tag_end - 2;
        while (close > root.start() && std::string_view(" \t\r\n").contains(text[close - 1])) --close;
        return out.replace(close, root.end() - close,
                           fmt::format(">{}{}{}{}</{}>", at.nl, at.ind, entry, at.nl, root.qname()));
    }
    // The root has an end tag but no entries. The last "</" up to the root's end belongs to that
    // end tag, so comments inside the root stay in front of the new entry.
    const std::size_t close = text.rfind("</", root.end());
    const std::size_t newline = text.rfind('\n', close);
    const std::size_t line_start = newline == std::string_view::npos ? close : newline + 1;
    const std::string_view lead = text.substr(line_start, close - line_start);
    const bool own_line =
        line_start >= tag_end && std::ranges::all_of(lead, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
    // With the end tag on a line of its own, the entry becomes a full line before it; the empty
    // list made by add_starting_entry takes this way. Otherwise the entry brings a line break on
    // both sides.
    if (own_line) return out.insert(line_start, fmt::format("{}{}{}", at.ind, entry, at.nl));
    return out.insert(close, fmt::format("{}{}{}{}", at.nl, at.ind, entry, at.nl));
}

}  // namespace

std::string format_number(double value) {
    std::string text = fmt::format("{:.3f}", value);
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    return text == "-0" ? "0" : text;
}

// Works on text alone and takes the time as an argument, so the same input gives the same result.
// The kind argument decides what is written; entry.kind is not read, and the farm id and file name
// are taken as already checked.
Result<InsertedEntry> insert_list_entry(std::string_view text, std::string_view kind, const NewEntry& entry,
                                        std::optional<double> height, std::uint64_t now_ns) {
    const AddKind* row = add_kind(kind);
    if (!row) return fail_msg(fmt::format(fmt::runtime(farm_add_texts.kind), kind));
    auto doc = parse_xml(text, kind);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    // Counting the entries already there gives the new one's index from 0: after three entries it
    // is 3.
    std::uint64_t index = 0;
    for ([[maybe_unused]] XmlNode el : root.child_elements()) ++index;
    const XmlNode last = root.last_child_element();
    InsertedEntry out{{}, index, unique_id_for(*doc, row->id_prefix, entry.filename, now_ns)};
    EntryLayout at{text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n", entry_indent(text, last), {}};
    at.step = at.ind.starts_with('\t') ? "\t" : "    ";
    out.text = place_entry(text, root, last, entry_text(kind, entry, height, out.unique_id, at), at);
    // The edited text is parsed once more, so an edit that broke the XML ends as an error and is
    // not handed on.
    if (auto reparsed = parse_xml(out.text, kind); !reparsed) return fail(std::move(reparsed.error()));
    return out;
}

namespace {

// Must pass before add_starting_entry looks up the kind's row, which it uses without a null test.
// The highest farm id itself is allowed.
Status check_new_entry(const NewEntry& entry) {
    // The fields are named as the entry's members, which the add dialog marks its fields with.
    if (!add_kind(entry.kind)) return fail_field("kind", fmt::format(fmt::runtime(farm_add_texts.kind), entry.kind));
    if (entry.farm_id > kMaxFarmId)
        return fail_field("farm_id", fmt::format(fmt::runtime(farm_add_texts.farm_id), kMaxFarmId));
    if (trim_white_space(entry.filename).empty()) return fail_field("filename", std::string(farm_add_texts.no_file));
    return {};
}

// Gives the list's path only when the map names one and it lies in the map's folder. The file need
// not exist yet.
Result<fs::path> add_list_path(const MapFiles& files, const AddKind& row) {
    const auto found =
        std::ranges::find_if(files.default_lists, [&](const auto& pair) { return pair.first == row.kind; });
    if (found == files.default_lists.end())
        return fail_msg(fmt::format(fmt::runtime(farm_add_texts.no_list), row.word, row.attribute));
    const std::string rel = rel_path(files.mod_dir, found->second);
    // Asked before the folder test, so that one of the game's own lists gets the advice to copy
    // it, not the plainer message about lying outside.
    if (rel.starts_with('$'))
        return fail_msg(fmt::format(fmt::runtime(farm_add_texts.game_list), row.word, rel, row.attribute));
    const fs::path path = found->second.lexically_normal();
    if (!inside_mod_dir(files, path)) return fail_msg(fmt::format(fmt::runtime(farm_add_texts.outside), row.word, rel));
    return path;
}

// No value means the kind has no height. A typed height, 0 included, is used as it is and the
// terrain is not read; a typed height for a hand tool is ignored.
Result<std::optional<double>> entry_height(const MapFiles& files, const NewEntry& entry) {
    if (entry.kind == "handTools") return std::optional<double>();
    if (entry.y) return entry.y;
    auto terrain = read_terrain_info(files);
    if (!terrain) return fail_msg(fmt::format(fmt::runtime(farm_add_texts.terrain), terrain.error().message()));
    // Vehicles start a little above the ground: terrain at 84.2 puts one at 84.3. Placeables stand
    // at the terrain's height.
    const double lift = entry.kind == "vehicles" ? 0.1 : 0.0;
    return std::optional<double>(terrain_height_at(*terrain, entry.x, entry.z) + lift);
}

std::uint64_t now_ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

// The single write comes last, so a failure in any earlier step leaves the list file as it was.
Result<AddedEntry> add_starting_entry(const MapFiles& files, Backup& backup, const NewEntry& entry) {
    if (Status ok = check_new_entry(entry); !ok) return fail(std::move(ok.error()));
    auto path = add_list_path(files, *add_kind(entry.kind));
    if (!path) return fail(std::move(path.error()));
    auto height = entry_height(files, entry);
    if (!height) return fail(std::move(height.error()));
    // Has to be settled before the write, after which the file would exist either way.
    const bool created = !path_is_file(*path);
    std::string text =
        fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<{0}>\n</{0}>\n", entry.kind);
    if (!created) {
        auto read = read_text(*path);
        // A list that exists but cannot be read ends here; going on with the empty text would
        // replace all its entries.
        if (!read) return fail(named_in_map(std::move(read.error()), files, *path));
        text = std::move(*read);
    }
    auto inserted = insert_list_entry(text, entry.kind, entry, *height, now_ns());
    if (!inserted) return fail(std::move(inserted.error()));
    if (Status ok = write_list_file(backup, *path, inserted->text); !ok) return fail(std::move(ok.error()));
    return AddedEntry{entry.kind, inserted->index, inserted->unique_id, *height, rel_path(files.mod_dir, *path),
                      created};
}

namespace {

Status refuse_field(std::string_view field, std::string_view expected) {
    return fail_msg(fmt::format("invalid type for `{}`, expected {}", field, expected));
}

// A missing field, or null where that is allowed, changes neither out nor maybe, so the caller's
// defaults stay. maybe is set only when a number was given, which keeps "not given" apart from 0.
Status read_number(const nlohmann::ordered_json& json, std::string_view field, double& out, bool nullable,
                   std::optional<double>* maybe) {
    const auto it = json.find(field);
    if (it == json.end()) return {};
    if (it->is_null() && nullable) return {};
    if (!it->is_number()) return refuse_field(field, nullable ? "a number or null" : "a number");
    out = it->get<double>();
    if (maybe) *maybe = out;
    return {};
}

Status read_flag(const nlohmann::ordered_json& json, std::string_view field, bool& out) {
    const auto it = json.find(field);
    if (it == json.end()) return {};
    if (!it->is_boolean()) return refuse_field(field, "true or false");
    out = it->get<bool>();
    return {};
}

}  // namespace

// Fills out field by field and stops at the first wrong one, so after an error out may be partly
// filled and should not be used. Unknown fields are ignored.
Status decode_json(const nlohmann::ordered_json& json, NewEntry& out) {
    if (!json.is_object()) return fail_msg("invalid type: expected struct NewEntry");
    for (std::string_view field : {"kind", "filename"}) {
        const auto it = json.find(field);
        if (it == json.end()) return fail_msg(fmt::format("missing field `{}`", field));
        if (!it->is_string()) return refuse_field(field, "a string");
    }
    out.kind = json.at("kind").get<std::string>();
    out.filename = json.at("filename").get<std::string>();
    const auto farm = json.find("farm_id");
    if (farm == json.end()) return fail_msg("missing field `farm_id`");
    // Refuses -1 and 2.0 as well as anything above 4294967295, which the narrowing to 32 bits
    // below would otherwise cut down to another farm's id. Whether the farm id is in the allowed
    // range is for check_new_entry to say.
    if (!farm->is_number_unsigned() || farm->get<std::uint64_t>() > 0xFFFFFFFFull)
        return refuse_field("farm_id", "u32");
    out.farm_id = farm->get<std::uint32_t>();
    // read_number needs somewhere to put the plain number; for y and price only the optional
    // counts.
    double unused = 0;
    for (auto [field, target] : {std::pair{"x", &out.x}, std::pair{"z", &out.z}, std::pair{"rot_y", &out.rot_y}})
        if (Status ok = read_number(json, field, *target, false, nullptr); !ok) return ok;
    if (Status ok = read_number(json, "y", unused, true, &out.y); !ok) return ok;
    if (Status ok = read_number(json, "price", unused, true, &out.price); !ok) return ok;
    if (Status ok = read_flag(json, "starter", out.starter); !ok) return ok;
    if (Status ok = read_flag(json, "with_farmland", out.with_farmland); !ok) return ok;
    // A null holder is the same as none, so out.holder is left alone.
    if (const auto holder = json.find("holder"); holder != json.end() && !holder->is_null()) {
        if (!holder->is_string()) return refuse_field("holder", "a string or null");
        out.holder = holder->get<std::string>();
    }
    return {};
}

void to_json(nlohmann::ordered_json& json, const AddedEntry& added) {
    json = nlohmann::ordered_json::object();
    json["kind"] = added.kind;
    json["index"] = added.index;
    json["unique_id"] = added.unique_id;
    // The key is there for every kind: a hand tool has no height and gets null, so the reader need
    // not test whether y exists.
    json["y"] = added.y ? nlohmann::ordered_json(*added.y) : nlohmann::ordered_json(nullptr);
    json["file"] = added.file;
    json["created"] = added.created;
}

}  // namespace vrn
