/*
 * Edits the XML text of a map until its precision-farming settings match a wanted configuration,
 * touching only the spans that differ. Each entry list is described by a ListSpec and handled by
 * one shared loop: parse, make a single removal or replacement, parse again, and once nothing
 * differs add what is missing and prune emptied parents. Crop lists and the thPFConfig element
 * have writers of their own. The text is handed from step to step by value, while a shared
 * DoneList collects the lines that report the edits. Saving runs all of this in memory and writes
 * the file through the backup only if the text changed.
 */
#include "core/world/pf/edit.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace {

// Bounds the edit loop of one list. The last pass must find nothing to edit, so 10000 passes allow
// at most 9999 removals and replacements. An entry that never reads back equal to the wanted one,
// as a NaN would cause, ends here instead of looping forever.
constexpr int kMaxPasses = 10000;

// These templates are formatted through fmt::runtime, so the compiler does not check them: a
// placeholder too many throws when the message is built. With label "Seed rate of" and name "OAT",
// changed gives "Seed rate of OAT: changed".
constexpr struct {
    std::string_view removed = "{} {}: removed";
    std::string_view second = "{} {}: a second entry removed";
    std::string_view changed = "{} {}: changed";
    std::string_view added = "{} {}: added";
    std::string_view unsettled = "{}: the list could not be brought in line.";
    std::string_view crop_line = "{}: {}";
    std::string_view crop_removed = "{}: removed";
    std::string_view none = "none";
    std::string_view th_removed = "thPFConfig: removed";
    std::string_view th_added = "thPFConfig: added";
    std::string_view th_tramlines = "thPFConfig: tramlines {}";
    std::string_view th_no_soil = "thPFConfig: no injected soil map";
    std::string_view th_soil = "thPFConfig: injects the mod's soil map {}";
    std::string_view outside = "{} lies outside the map's folder, so it is not changed.";
} pf_edit_texts;

// One list of the precision-farming block as the list editor sees it.
template <class T>
struct ListSpec {
    // Tags from below the root down to the element that holds the items. The root itself is left
    // out, and the item tag belongs in item, because the path length is compared with the number
    // of steps found.
    std::vector<Step> path;
    // Children of the list element with another tag are skipped and stay in the text.
    std::string_view item;
    std::string_view label;
    // read and write must agree: what write produces has to read back as the same entry, or the
    // loop would replace it on each pass until the limit.
    T (*read)(const XmlNode&);
    std::string (*write)(const T&);
    // Gives the identity of an entry, compared without regard to ASCII case. The reference points
    // into the entry, so the entry must outlive its use.
    const std::string& (*name)(const T&);
};

std::vector<Step> steps(std::initializer_list<std::string_view> tags) {
    std::vector<Step> out;
    for (std::string_view tag : tags) out.emplace_back(std::string(tag));
    return out;
}

// The accessors pick the identifying field: the fill type for application rates and nitrogen
// amounts, the name for the others.
const std::string& requirement_name(const FruitRequirement& e) { return e.name; }
const std::string& rate_name(const ApplicationRate& e) { return e.fill_type; }
const std::string& amount_name(const NAmount& e) { return e.fill_type; }
const std::string& seed_name(const SeedRate& e) { return e.name; }
const std::string& cover_name(const CoverCrop& e) { return e.name; }
const std::string& spray_name(const ThSpray& e) { return e.name; }

std::string line(std::string_view templ, std::string_view label, std::string_view name) {
    return fmt::format(fmt::runtime(templ), label, name);
}

// The first match wins if wanted repeats a name. The pointer leads into wanted, so that vector
// must not change while it is in use.
template <class T>
const T* wanted_named(const std::vector<T>& wanted, const ListSpec<T>& spec, std::string_view name) {
    for (const T& entry : wanted)
        if (iequals_ascii(spec.name(entry), name)) return &entry;
    return nullptr;
}

// One walk over the existing entries; the edited text when the walk made an edit.
template <class T>
std::optional<std::string> walk_entries(const std::string& text, const XmlDocument& doc, const ListSpec<T>& spec,
                                        const std::vector<T>& wanted, std::set<std::string>& kept, DoneList& done) {
    const PathMatch list = find_path(doc, spec.path);
    // A path found only in part means the list does not exist yet. That gives the same answer as a
    // list already in line, and add_missing then inserts the entries.
    if (list.count != spec.path.size()) return std::nullopt;
    for (XmlNode child : list.element.child_elements()) {
        if (child.name() != spec.item) continue;
        const T existing = spec.read(child);
        const std::string& name = spec.name(existing);
        // Lower case makes "Wheat" and "WHEAT" one entry here, in step with the comparison in
        // wanted_named.
        const std::string key = ascii_lower(name);
        const T* want = wanted_named(wanted, spec, name);
        // A wanted name that is already in kept is a duplicate. With two OAT entries of which the
        // first differs, pass one rewrites the first, pass two keeps it and removes the second.
        if (!want || kept.contains(key)) {
            done.push_back(line(want ? pf_edit_texts.second : pf_edit_texts.removed, spec.label, name));
            // The walk ends at its first edit because the offsets in doc belong to the text before
            // it; a second edit with them would cut at the wrong place.
            return remove_span(text, child.start(), child.end());
        }
        if (same_entry(existing, *want)) {
            // Only entries that already equal the wanted one are marked, so a finished walk leaves
            // in kept the names that need no adding.
            kept.insert(key);
            continue;
        }
        // The report uses the wanted spelling of the name. The whole element is replaced, so
        // comments or attributes inside it that the record does not carry are dropped.
        done.push_back(line(pf_edit_texts.changed, spec.label, spec.name(*want)));
        return replace_element_text(text, child.start(), child.end(), spec.write(*want));
    }
    return std::nullopt;
}

// Inserts, in the order of wanted, the entries the last walk did not keep. kept is not extended
// here, so wanted is expected to name an entry once.
template <class T>
Result<std::string> add_missing(std::string text, const ListSpec<T>& spec, const std::vector<T>& wanted,
                                const std::set<std::string>& kept, DoneList& done) {
    for (const T& entry : wanted) {
        if (kept.contains(ascii_lower(spec.name(entry)))) continue;
        // The insertion goes by path and not by offset, so several can follow each other without a
        // parse in this loop.
        auto inserted = insert_at_path(text, spec.path, spec.write(entry));
        if (!inserted) return fail(std::move(inserted.error()));
        text = std::move(*inserted);
        done.push_back(line(pf_edit_texts.added, spec.label, spec.name(entry)));
    }
    return text;
}

// One edit a pass, each pass on a fresh parse, until the list holds exactly the wanted entries.
template <class T>
Result<std::string> bring_list_in_line(std::string text, const ListSpec<T>& spec, const std::vector<T>& wanted,
                                       DoneList& done) {
    for (int pass = 0;; ++pass) {
        if (pass >= kMaxPasses) return fail_msg(fmt::format(fmt::runtime(pf_edit_texts.unsettled), spec.label));
        auto doc = parse_xml(text, "map xml");
        if (!doc) return fail(std::move(doc.error()));
        // The set starts empty on each pass; marks left from the pass before would make the first
        // entry look like a duplicate and remove it.
        std::set<std::string> kept;
        if (auto edited = walk_entries(text, *doc, spec, wanted, kept, done)) {
            text = std::move(*edited);
            continue;
        }
        // Reached only when the walk made no edit, so kept is complete. Adding earlier could
        // insert an entry that still stands in the list in a different form.
        auto added = add_missing(std::move(text), spec, wanted, kept, done);
        if (!added) return added;
        // With nothing wanted, the list element is now empty and is removed; if items remain, the
        // pruning stops at once.
        return prune_empty_path(std::move(*added), spec.path, spec.path.size());
    }
}

// A single CRLF anywhere selects CRLF for the inserted lines; text without one gets plain line
// feeds.
std::string line_ending_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const PfReport& report) {
    json = nlohmann::ordered_json{{"done", report.done}, {"notes", report.notes}};
}

std::string replace_element_text(std::string_view text, std::size_t start, std::size_t end, std::string_view fragment) {
    const std::string indent(line_indent(text, start));
    const std::string body = reindent(fragment, indent, line_ending_of(text));
    std::string out(text.substr(0, start));
    // The text before start already ends with the indentation of the element, so the leading white
    // space of the body is cut. At eight spaces, an indented first line would otherwise end up at
    // sixteen.
    out += trim_start_white_space(body);
    out += text.substr(end);
    return out;
}

// Removes childless elements from the given depth upwards; depth must not exceed the length of
// path. For precisionFarming/seedRateMap/fruitTypes it can remove fruitTypes and then seedRateMap,
// but stops at depth 1, so precisionFarming stays even when empty.
Result<std::string> prune_empty_path(std::string text, const std::vector<Step>& path, std::size_t depth) {
    while (depth >= 2) {
        // Each removal shifts the offsets, so the next level needs a fresh parse.
        auto doc = parse_xml(text, "map xml");
        if (!doc) return fail(std::move(doc.error()));
        const std::vector<Step> head(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        const PathMatch found = find_path(*doc, head);
        // Only child elements keep an element in place; attributes, text or comments alone do not.
        if (found.count != depth || found.element.first_child_element()) break;
        text = remove_span(text, found.element.start(), found.element.end());
        --depth;
    }
    return text;
}

Result<std::string> sync_fruit_requirements(std::string text, const std::vector<FruitRequirement>& wanted,
                                            DoneList& done) {
    // The values follow the member order of ListSpec. Label and item are both string views, so
    // swapping them would still compile.
    const ListSpec<FruitRequirement> spec{steps({"precisionFarming", "fruitRequirements"}),
                                          "fruitRequirement",
                                          "Nitrogen requirement of",
                                          read_fruit_requirement,
                                          fruit_requirement_text,
                                          requirement_name};
    return bring_list_in_line(std::move(text), spec, wanted, done);
}

Result<std::string> sync_application_rates(std::string text, const std::vector<ApplicationRate>& wanted,
                                           DoneList& done) {
    const ListSpec<ApplicationRate> spec{steps({"precisionFarming", "applicationRates"}),
                                         "applicationRate",
                                         "Application rate of",
                                         read_application_rate,
                                         application_rate_text,
                                         rate_name};
    return bring_list_in_line(std::move(text), spec, wanted, done);
}

Result<std::string> sync_n_amounts(std::string text, const std::vector<NAmount>& wanted, DoneList& done) {
    const ListSpec<NAmount> spec{steps({"precisionFarming", "fertilizerUsage"}),
                                 "nAmount",
                                 "Nitrogen content of",
                                 read_n_amount,
                                 n_amount_text,
                                 amount_name};
    return bring_list_in_line(std::move(text), spec, wanted, done);
}

Result<std::string> sync_seed_rates(std::string text, const std::vector<SeedRate>& wanted, DoneList& done) {
    const ListSpec<SeedRate> spec{steps({"precisionFarming", "seedRateMap", "fruitTypes"}),
                                  "fruitType",
                                  "Seed rate of",
                                  read_seed_rate,
                                  seed_rate_text,
                                  seed_name};
    return bring_list_in_line(std::move(text), spec, wanted, done);
}

Result<std::string> sync_cover_crops(std::string text, const std::vector<CoverCrop>& wanted, DoneList& done) {
    // The items carry the same tag as those of the seed rate list; only the path tells the two
    // lists apart.
    const ListSpec<CoverCrop> spec{steps({"precisionFarming", "subsidies", "coverCropBonus"}),
                                   "fruitType",
                                   "Cover crop bonus of",
                                   read_cover_crop,
                                   cover_crop_text,
                                   cover_name};
    return bring_list_in_line(std::move(text), spec, wanted, done);
}

namespace {

// Keeps the first spelling of each name: WHEAT, wheat, OAT becomes WHEAT, OAT.
std::vector<std::string> without_repeats(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& name : names)
        if (seen.insert(ascii_lower(name)).second) out.push_back(name);
    return out;
}

std::string crops_shown(const std::vector<std::string>& crops) {
    return crops.empty() ? std::string(pf_edit_texts.none) : fmt::format("{}", fmt::join(crops, ", "));
}

}  // namespace

// crops has three states: none removes the element, an empty list keeps or creates it with an
// empty fruitTypes, and names are joined with single spaces.
Result<std::string> write_crop_list(std::string text, std::string_view element,
                                    const std::optional<std::vector<std::string>>& crops, std::string_view label,
                                    DoneList& done) {
    auto doc = parse_xml(text, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const PathMatch found = find_path(*doc, steps({"precisionFarming", element}));
    const bool exists = found.count == 2;
    if (!exists && !crops) return text;
    const std::string joined = crops ? fmt::format("{}", fmt::join(*crops, " ")) : std::string();
    // crops holds a value here, because the case with neither an element nor a list has already
    // returned.
    if (!exists) {
        done.push_back(fmt::format(fmt::runtime(pf_edit_texts.crop_line), label, crops_shown(*crops)));
        return insert_at_path(text, steps({"precisionFarming"}),
                              fmt::format("<{} fruitTypes=\"{}\"/>", element, escape_attr(joined)));
    }
    if (!crops) {
        done.push_back(fmt::format(fmt::runtime(pf_edit_texts.crop_removed), label));
        return remove_span(text, found.element.start(), found.element.end());
    }
    const auto value = found.element.attribute("fruitTypes");
    // A missing attribute counts as an empty list, so an element without fruitTypes is left alone
    // when no crops are wanted.
    const std::vector<std::string> existing = value ? split_white_space(*value) : std::vector<std::string>{};
    // Repeats alone are no reason to edit: "WHEAT wheat OAT" already satisfies WHEAT, OAT. Order
    // and spelling do count, so "OAT WHEAT" is rewritten.
    if (existing == *crops || without_repeats(existing) == *crops) return text;
    done.push_back(fmt::format(fmt::runtime(pf_edit_texts.crop_line), label, crops_shown(*crops)));
    return set_attribute(text, found.element.start(), "fruitTypes", joined);
}

namespace {

// Each attribute brings its own leading space, so the result fits straight behind a tag name. It
// is empty only when neither value is set, which set_th_soil_map uses as its sign that no element
// is wanted.
std::string soil_map_attrs(const ThConfig& th) {
    std::string out = attr_text("id", th.soil_map_id);
    if (th.soil_map_size) out += fmt::format(" size=\"{}\"", *th.soil_map_size);
    return out;
}

// Builds the complete element for a map that has none. Unset values leave out their attribute or
// child, so a ThConfig with nothing set gives an opening and a closing tag only.
std::string th_element_text(const ThConfig& th) {
    std::string out = "<thPFConfig";
    if (th.disable_tramlines) out += fmt::format(" disableTramlines=\"{}\"", *th.disable_tramlines ? "true" : "false");
    out += ">\n";
    if (th.soil_map_id || th.soil_map_size) out += fmt::format("    <soilMap{}/>\n", soil_map_attrs(th));
    if (!th.spray_types.empty()) {
        out += "    <sprayTypeMapping>\n";
        for (const ThSpray& spray : th.spray_types) out += "        " + th_spray_text(spray) + "\n";
        out += "    </sprayTypeMapping>\n";
    }
    return out + "</thPFConfig>";
}

// The report is the inverse of the attribute: disableTramlines true reads "off", while false and
// none both read "on". None removes the attribute instead of writing "false".
std::string set_tramlines(std::string text, std::size_t tag, const std::optional<bool>& wanted, DoneList& done) {
    done.push_back(fmt::format(fmt::runtime(pf_edit_texts.th_tramlines), wanted.value_or(false) ? "off" : "on"));
    if (!wanted) return remove_attribute(text, tag, "disableTramlines");
    return set_attribute(text, tag, "disableTramlines", *wanted ? "true" : "false");
}

Result<std::string> set_th_soil_map(std::string text, const ThConfig& wanted, DoneList& done) {
    // set_tramlines may have changed the length of the text, so the position of soilMap is looked
    // up anew.
    auto doc = parse_xml(text, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const PathMatch found = find_path(*doc, steps({"thPFConfig", "soilMap"}));
    const std::string attrs = soil_map_attrs(wanted);
    const std::string element = fmt::format("<soilMap{}/>", attrs);
    // The message depends on the id alone; a wanted size without an id is still reported as no
    // injected soil map.
    done.push_back(wanted.soil_map_id ? fmt::format(fmt::runtime(pf_edit_texts.th_soil), *wanted.soil_map_id)
                                      : std::string(pf_edit_texts.th_no_soil));
    if (found.count == 2) {
        if (attrs.empty()) return remove_span(text, found.element.start(), found.element.end());
        return replace_element_text(text, found.element.start(), found.element.end(), element);
    }
    if (attrs.empty()) return text;
    return insert_at_path(text, steps({"thPFConfig"}), element);
}

ThSpray read_spray(const XmlNode& node) { return read_th_spray(node); }

}  // namespace

// None removes the element, a missing element is written whole, and otherwise only the differing
// parts are edited, so unrelated content of thPFConfig survives.
Result<std::string> write_th_config(std::string text, const std::optional<ThConfig>& wanted, DoneList& done) {
    auto doc = parse_xml(text, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode element = doc->root().child("thPFConfig");
    if (!wanted) {
        if (!element) return text;
        done.push_back(std::string(pf_edit_texts.th_removed));
        return remove_span(text, element.start(), element.end());
    }
    if (!element) {
        done.push_back(std::string(pf_edit_texts.th_added));
        // The empty path puts the new element directly below the root.
        return insert_at_path(text, {}, th_element_text(*wanted));
    }
    const ThConfig current = read_th_config(element);
    // This comparison also sees the order of the spray types. A difference in order alone passes
    // it, but the list editor matches by name and then edits nothing.
    if (current == *wanted) return text;
    // The tramlines come first because element.start() is an offset from the parse above; the
    // later steps parse the text again.
    if (current.disable_tramlines != wanted->disable_tramlines)
        text = set_tramlines(std::move(text), element.start(), wanted->disable_tramlines, done);
    if (current.soil_map_id != wanted->soil_map_id || current.soil_map_size != wanted->soil_map_size) {
        auto soil = set_th_soil_map(std::move(text), *wanted, done);
        if (!soil) return soil;
        text = std::move(*soil);
    }
    const ListSpec<ThSpray> spec{
        steps({"thPFConfig", "sprayTypeMapping"}), "sprayType", "Spray type", read_spray, th_spray_text, spray_name};
    // If no spray types are wanted, the emptied sprayTypeMapping is pruned while thPFConfig itself
    // stays.
    return bring_list_in_line(std::move(text), spec, wanted->spray_types, done);
}

// A map XML outside the mod's folder is refused before it is read. The edits are made on the text
// in memory, so an error in them leaves the file as it was.
Result<PfReport> save_pf_config(const MapFiles& files, Backup& backup, const Config& config) {
    if (!files.map_xml_inside)
        return fail_msg(fmt::format(fmt::runtime(pf_edit_texts.outside), rel_path(files.mod_dir, files.map_xml)));
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto edit = apply_pf_config(*text, config);
    if (!edit) return fail(std::move(edit.error()));
    // The texts are compared instead of checking for report lines, since pruning an already empty
    // list changes the text without adding one. Equal texts cause no write.
    if (edit->text != *text) {
        if (Status written = apply_planned_write(backup, {files.map_xml, bom_kept_bytes(files.map_xml, edit->text)});
            !written)
            return fail(std::move(written.error()));
    }
    return PfReport{std::move(edit->done), {}};
}

}  // namespace vrn
