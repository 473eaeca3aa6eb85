/*
 * Runs the sections of the config check over one parsed map.xml and returns their findings sorted
 * by severity. check_map_configs reads and parses map.xml, builds the context around its root and
 * hands it to run_config_sections, whose order matters because sections pass facts on through the
 * context. The sections defined here work on file names: they gather references from map.xml,
 * resolve them against the mod and the game, and report files that are missing, unreadable or
 * written with backslashes. A map.xml that is missing or cannot be parsed ends the run before a
 * section starts.
 */
#include "core/checks/config/check.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/unreadable.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/formats/readonce.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace fs = std::filesystem;

// The row order is the order in which missing files are reported. A dotted path such as
// "animals.food" means <food> inside <animals>. Each consequence is set into a sentence after
// "so", so it has to read as a clause without a capital or a full stop.
const std::vector<NamedConfigFile> named_config_files = {
    {"environment", "the environment (weather and light) file",
     "the map does not load (\"Could not load environment\")"},
    {"shop", "the shop layout", "the shop is not set up"},
    {"sounds", "the sounds file", "the map has no ambient sounds"},
    {"weed", "the weed settings", "weeds do not work"},
    {"fieldGround", "the field ground settings",
     "fields cannot be worked (\"Could not load field ground type xml file\")"},
    {"motionPathEffects", "the motion path effects", "crop and effect animations are missing"},
    {"bales", "the bales list", "the map has no bales: balers cannot work"},
    {"helpers", "the helpers list", "there are no AI helpers to hire"},
    {"densityMapHeightTypes", "the heap types", "only the game's heap types exist"},
    {"fillTypes", "the fill types", "the map's own fill types do not exist"},
    {"groundTypes", "the ground types", "ground types are missing"},
    {"groundTypeMappings", "the ground type mappings", "ground types are missing"},
    {"sprayTypes", "the spray types", "only the game's spray types exist"},
    {"animals", "the animals list", "the map has no animals"},
    {"animals.food", "the animal food file", "animals have nothing to eat"},
    {"animals.names", "the animal names", "animals get no names"},
    {"wildlife", "the wildlife file", "the map has no wildlife"},
    {"aiSystem", "the AI settings", "AI vehicles use the default settings"},
    {"licensePlates", "the license plates", "vehicles get no license plates"},
    {"helpline", "the help pages", "the help menu is empty"},
    {"gameplayHints", "the gameplay hints", "the loading screen shows no hints"},
    {"collectibles", "the collectibles file",
     "the collectibles cannot be found (\"Collectibles file does not exist\")"},
    {"npcs", "the NPC list", "the map has no NPCs"},
    {"treeTypes", "the tree types", "the map's own tree types do not exist"},
    {"treeMarkerTypes", "the tree marker types", "tree markers are missing"},
    {"stones", "the stone settings", "stones do not work"},
};

namespace {

// Filled in this order: description, file name as written, "is not in the game" or "does not
// exist", consequence.
constexpr std::string_view kMissingConfigText =
    "map.xml names {} {}, which {}: the game cannot open it, so {}. Correct the path in map.xml or put the file "
    "there.";
constexpr std::string_view kBackslashText =
    "map.xml names {} with backslashes: {}. The game warns \"backslash in filepath ... not compatible with "
    "consoles\" for each. Use forward slashes (/).";

// One file reference found in map.xml. The texts are owned copies because some descriptions are
// formatted on the fly and have no table row to point into.
struct ConfigRef {
    XmlNode element;       // the element of map.xml that names it
    std::string filename;  // as written, untrimmed
    std::string description;
    std::string consequence;
};

// "animals.food" gives "food"; a path without a dot, such as "shop", comes back whole.
std::string_view last_path_name(std::string_view dotted_path) {
    const auto dot = dotted_path.rfind('.');
    return dot == std::string_view::npos ? dotted_path : dotted_path.substr(dot + 1);
}

// Appends one reference for each table row whose element exists and has a filename that is not
// blank. follow_element_path takes the first child of each name, so a second <shop> is not looked
// at.
void collect_named_files(const XmlNode& root, std::vector<ConfigRef>& refs) {
    for (const NamedConfigFile& row : named_config_files) {
        const XmlNode element = follow_element_path(root, row.element_path);
        const auto filename = element ? element.attribute("filename") : std::nullopt;
        // Trimming serves only the test for a blank name; the stored name keeps its spaces, so
        // later steps resolve and show what map.xml says.
        if (!filename || trim_white_space(*filename).empty()) continue;
        refs.push_back({element, std::string(*filename),
                        fmt::format("{} (<{}>)", row.description, last_path_name(row.element_path)),
                        std::string(row.consequence)});
    }
}

// Adds the references that may occur many times, which the table of single elements cannot
// express. Every matching element counts here, not just the first.
void collect_listed_files(const XmlNode& root, std::vector<ConfigRef>& refs) {
    for (const XmlNode& file : select_elements(root, "additionalFiles.additionalFile")) {
        const auto filename = file.attribute("filename");
        // The ending is searched for anywhere in the name and in lower case only: "a.i3d" and
        // "a.xml.bak" are kept, "a.dds" and "a.XML" are passed over. Guided tours below have no
        // such filter.
        if (!filename ||
            (filename->find(".i3d") == std::string_view::npos && filename->find(".xml") == std::string_view::npos))
            continue;
        refs.push_back({file, std::string(*filename), "an additional file (<additionalFile>)",
                        "what it holds (often materials the game needs) is missing"});
    }
    for (const XmlNode& tour : select_elements(root, "guidedTours.guidedTour")) {
        if (const auto filename = tour.attribute("filename"))
            refs.push_back({tour, std::string(*filename), "a guided tour (<guidedTour>)", "the tour is missing"});
    }
}

// The sections in the order the game meets what they check; later ones read the facts earlier
// ones leave in the context.
void run_config_sections(ConfigCheckContext& context) {
    check_named_config_files(context);
    check_config_files_readable(context);
    check_backslash_file_names(context);
    check_fill_types(context);
    // Crops, heap and spray types are counted and compared against the game's own lists.
    if (context.env.game_dir) {
        // This section can leave context.crops, which the weed check further down depends on, so
        // it has to come first.
        check_crops_and_categories(context);
        check_heap_types(context);
        check_spray_types(context);  // only when the game names a spray type
    }
    // Tests the bales' fill type names with is_known_fill_type, as the crop section does, so it
    // belongs after check_fill_types.
    check_bales(context);
    check_environment(context);
    check_tree_types(context);
    check_animals(context);
    // The crop set is absent without a game directory, when the game's crop list cannot be read,
    // or when one of its crops could not be named. Comparing against a partial set would call
    // existing crops unknown.
    if (context.crops) check_weed_replacements(context);
    check_map_hotspots(context);
    // The facts returned here are arguments of the next two sections, so this one cannot move
    // below them.
    const MapI3dFacts map_i3d = check_map_i3d_and_collectibles(context);
    check_material_holders(context, map_i3d);
    check_preplaced_placeables(context, map_i3d.placeables);
}

}  // namespace

void ConfigCheckContext::add(std::string_view severity, std::string_view area, std::string text, std::string file,
                             const XmlNode& where) {
    findings.push_back({std::string(severity), std::string(area), std::move(text), std::move(file), std::nullopt});
    // An empty node leaves the offset unset, which marks a finding about the file as a whole.
    if (where) findings.back().offset = where.start();
}

void ConfigCheckContext::add_at(std::string_view severity, std::string_view area, std::string text, std::string file,
                                std::optional<std::uint64_t> offset) {
    add(severity, area, std::move(text), std::move(file));
    // add has just appended the finding, so back() is that one. An offset of nullopt is fine and
    // leaves it without a position.
    findings.back().offset = offset;
}

// Works byte by byte, so a letter outside ASCII fails on its first UTF-8 byte. "WHEAT_2" passes;
// "SUGAR BEET" fails on the space.
bool is_valid_config_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '.') return false;
    }
    return true;
}

// For "animals.food" the first pass finds the dot at 7, steps into "animals" and sets pos to 8;
// the second finds no dot, steps into "food" and stops.
XmlNode follow_element_path(const XmlNode& start, std::string_view dotted_path) {
    XmlNode node = start;
    std::size_t pos = 0;
    // A missing step makes node empty, which ends the loop and returns that empty node.
    while (node) {
        const auto dot = dotted_path.find('.', pos);
        node = node.child(dotted_path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return node;
}

// References are not merged by path: two elements naming the same missing file give two findings,
// since each has its own consequence and its own place in map.xml.
void check_named_config_files(ConfigCheckContext& context) {
    std::vector<ConfigRef> refs;
    collect_named_files(context.root, refs);
    collect_listed_files(context.root, refs);
    for (const ConfigRef& ref : refs) {
        const RefTarget target = resolve_reference(context.files.mod_dir, context.env, ref.filename);
        // An unresolved reference has no path to test, so it is passed over rather than called
        // missing.
        if (target.kind == RefTarget::Kind::Unresolved || path_is_regular_file(target.path)) continue;
        const std::string_view where = target.kind == RefTarget::Kind::Game ? "is not in the game" : "does not exist";
        context.add("error", "Config",
                    fmt::format(kMissingConfigText, ref.description, ref.filename, where, ref.consequence),
                    context.map_xml_file, ref.element);
    }
}

// A file the map loads that cannot be read or parsed is named with the reader's words: the checks
// of what it holds would otherwise pass in silence.
void report_if_unreadable(ConfigCheckContext& context, const fs::path& path, const XmlNode& where) {
    // A missing file named in map.xml is already reported by check_named_config_files; returning
    // here avoids a second error for it.
    if (!path_is_regular_file(path)) return;
    const std::string shown = rel_path(context.files.mod_dir, path);
    const auto text = read_text_once(path);
    const auto name_unreadable = [&](const CoreError& error) {
        context.add("error", "Config", unreadable_file_text(shown, error), shown, where);
        // Must directly follow add, because it marks the finding at the end of the list.
        context.findings.back().unreadable_file = true;
    };
    // Reading comes before parsing so that a read failure is reported in its own words, and the
    // return keeps it to one error per file.
    if (!text) {
        name_unreadable(text.error());
        return;
    }
    if (const auto doc = read_xml_once(path, shown); !doc) name_unreadable(doc.error());
}

// The config files map.xml names and the default lists the modDesc.xml entry names, as far as
// they are the map's own (the game's files are not the map maker's to mend).
void check_config_files_readable(ConfigCheckContext& context) {
    std::vector<ConfigRef> refs;
    collect_named_files(context.root, refs);
    collect_listed_files(context.root, refs);
    // Shared by both loops, so a file named twice, or named in map.xml and also a default list, is
    // reported once.
    std::set<fs::path> seen;
    for (const ConfigRef& ref : refs) {
        const RefTarget target = resolve_reference(context.files.mod_dir, context.env, ref.filename);
        // Lets through only the mod's own files ending in .xml in any letter case, so an i3d
        // listed as an additional file is never parsed as a config here.
        if (target.kind != RefTarget::Kind::Mod || !ends_with_ascii_ci(ref.filename, ".xml")) continue;
        // The finding's file is the config itself, while ref.element lies in map.xml. Its offset
        // would point into the wrong file, hence the empty node.
        if (seen.insert(target.path).second) report_if_unreadable(context, target.path, {});
    }
    for (const auto& [label, path] : context.files.default_lists)
        if (seen.insert(path).second) report_if_unreadable(context, path, {});
}

// Looks at the filename attribute of every element in map.xml, not just those in the table, so
// references no other section knows are covered too.
void check_backslash_file_names(ConfigCheckContext& context) {
    std::vector<std::string> names;
    XmlNode first;  // one finding for all of them, at the first
    const auto collect = [&names, &first](const XmlNode& element) {
        const auto filename = element.attribute("filename");
        if (!filename || filename->find('\\') == std::string_view::npos) return;
        // Repeats are kept: one path named by two elements makes two entries, and the text then
        // says "files".
        names.emplace_back(*filename);
        if (!first) first = element;
    };
    collect(context.root);
    for (const XmlNode node : context.root.descendants())
        if (node.is_element()) collect(node);
    if (names.empty()) return;
    context.add("warning", "Config",
                fmt::format(kBackslashText, names.size() == 1 ? "a file" : "files", list_names(names)),
                context.map_xml_file, first);
}

std::vector<MapCheckFinding> check_map_configs(const MapFiles& files, const GameEnv& env) {
    const std::string map_xml_file = rel_path(files.mod_dir, files.map_xml);
    auto unreadable = [&](const CoreError& error) {
        return std::vector<MapCheckFinding>{unreadable_file_finding("Config", map_xml_file, error)};
    };
    // A missing map.xml is the map entry's finding.
    if (!path_is_regular_file(files.map_xml)) return {};
    // An unreadable map.xml gives a list of exactly one finding, and no section runs.
    if (const auto text = read_text_once(files.map_xml); !text) return unreadable(text.error());
    // doc owns the tree that context.root points into, so it has to stay in scope until the
    // sections are done.
    const auto doc = read_xml_once(files.map_xml, map_xml_file);
    if (!doc) return unreadable(doc.error());
    // The values are matched to the struct's fields by position, so a field added to
    // ConfigCheckContext needs its value at the same place here. files and env are held by
    // reference, not copied.
    ConfigCheckContext context{rel_path(files.mod_dir, files.map_xml),
                               {},
                               {},
                               files,
                               env,
                               (*doc)->root(),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
    run_config_sections(context);
    sort_by_severity(context.findings);
    // findings is a member of a local, which a plain return would copy; the explicit move hands
    // the list over.
    return std::move(context.findings);
}

}  // namespace vrn
