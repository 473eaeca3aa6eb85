/*
 * Sorts written paths into mod, game, internal or invalid references, tests whether the files
 * behind them exist, and gathers the names that the game and the mod define. A path goes first
 * through one of the two classify functions, and the StoreRef they return is what the existence
 * and letter-case lookups take. Where something cannot be looked up, the answer leans towards
 * "exists" or an absent list, so missing game data yields no false findings. The name sets are
 * built in upper case for brands, categories and tabs and as written for types and
 * specializations, so a lookup has to fold its key the same way.
 */
#include "core/checks/store/refs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/audit/lookups.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Matched with letter case respected, after backslashes have become slashes. The closing slash
// keeps "$dataS/" from matching "$data/".
constexpr std::string_view kGamePrefix = "$data/";
constexpr std::string_view kBareGamePrefix = "data/";
constexpr std::string_view kInternalPrefixes[] = {"$dataS/", "$dataS2/"};
constexpr std::string_view kDlcDirPrefix = "$pdlcdir";
constexpr std::string_view kSdkFolder = "sdk/xmlDoku";

// Trimmed, every backslash made '/'.
std::string normalised_ref(std::string_view text) {
    std::string out(trim_white_space(text));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// A mod path collapsed; Invalid when it climbs out of its start or collapses to nothing.
StoreRef mod_ref(std::string_view path) {
    // No result and an empty result both end as Invalid, so a Mod reference always carries a
    // non-empty path that can be appended to the mod folder.
    auto collapsed = collapse_dot_segments(path);
    if (!collapsed || collapsed->empty()) return {StoreRefKind::Invalid, {}};
    return {StoreRefKind::Mod, std::move(*collapsed)};
}

// A game data path collapsed so that it can never be looked for outside the data folder.
StoreRef game_ref(std::string_view rest) {
    // Unlike mod_ref, an empty collapsed path stays a Game reference here; only a failed collapse
    // is Invalid.
    auto collapsed = collapse_dot_segments(rest);
    if (!collapsed) return {StoreRefKind::Invalid, {}};
    return {StoreRefKind::Game, std::move(*collapsed)};
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// Takes what follows the mod directory marker, whose first segment names a mod. With the mod name
// "MyMod", "mymod/store/icon.dds" becomes the Mod path "store/icon.dds". Another mod's name gives
// Internal, which store_ref_exists never reports as missing.
StoreRef own_mod_dir_ref(std::string_view rest, std::string_view mod_name) {
    const std::size_t slash = rest.find('/');
    // Without a slash the count is npos, so the segment is the whole rest. The name is compared
    // first, so a lone foreign mod name is Internal while the own name with nothing after it is
    // Invalid.
    const std::string_view segment = rest.substr(0, slash);
    if (segment.size() != mod_name.size() || !iequals_ascii(segment, mod_name)) return {StoreRefKind::Internal, {}};
    if (slash == std::string_view::npos) return {StoreRefKind::Invalid, {}};
    return mod_ref(rest.substr(slash + 1));
}

// Looks at the first segment only: "objects/crate/crate.i3d" asks for the folder "objects" under
// data_dir. The error code overload does not throw, and a failed query counts as no folder.
bool game_top_folder_exists(const fs::path& data_dir, std::string_view path) {
    std::error_code ec;
    return fs::is_directory(data_dir / utf8_path(path.substr(0, path.find('/'))), ec);
}

bool game_ref_exists(const fs::path& game_dir, std::string_view path, bool with_alternatives) {
    // An empty optional means the lookup gave no answer, which counts as found.
    if (with_alternatives) return game_data_file_exists(game_dir, path).value_or(true);
    const fs::path data_dir = game_dir / "data";
    // When the top folder itself is not on disk, a missing file below it proves nothing, so the
    // reference counts as found. Without this line each path into such a folder would be reported.
    if (!game_top_folder_exists(data_dir, path)) return true;
    return path_is_plain_file(data_dir / utf8_path(path));
}

bool mod_ref_exists(const fs::path& mod_dir, std::string_view path, bool with_alternatives) {
    if (!with_alternatives) return path_is_plain_file(mod_dir / utf8_path(path));
    // One existing variant is enough. Without alternatives only the exact path counts.
    const auto variants = file_variants(path);
    return std::any_of(variants.begin(), variants.end(),
                       [&](const std::string& variant) { return path_is_plain_file(mod_dir / utf8_path(variant)); });
}

// Keeps "no list" apart from "empty list": an unset optional switches a rule off, while an empty
// set would make every lookup in it fail.
std::optional<StoreNameSet> optional_set(std::optional<std::vector<std::string>> names) {
    if (!names) return std::nullopt;
    return StoreNameSet(names->begin(), names->end());
}

std::optional<StoreNameSet> optional_upper_set(std::optional<std::vector<std::string>> names) {
    if (!names) return std::nullopt;
    return uppercase_name_set(*names);
}

std::optional<CategoryTabs> read_construction_categories(const fs::path& file) {
    auto text = read_text(file);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, "constructionCategories.xml");
    if (!doc) return std::nullopt;
    // The result holds its own strings, so nothing in it depends on the document or the text,
    // which both end with this function.
    return construction_category_tabs(*doc);
}

// Reads the mod's flat form, where each tab names its category itself: categoryName="sheds" with
// name="barns" puts "BARNS" under "SHEDS". Tabs of one category are merged wherever they stand,
// and a tab lacking either attribute is passed over.
CategoryTabs collect_construction_tabs(const XmlNode& categories) {
    CategoryTabs tabs;
    if (!categories) return tabs;
    for (const XmlNode tab : categories.child_elements()) {
        if (tab.name() != "tab") continue;
        const auto category = tab.attribute("categoryName");
        const auto name = tab.attribute("name");
        if (category && name) tabs[to_upper_unicode(*category)].insert(to_upper_unicode(*name));
    }
    return tabs;
}

// Direct children only, in document order. An empty node gives an empty list, so callers need not
// test the element first.
std::vector<XmlNode> children_named(const XmlNode& element, std::string_view name) {
    std::vector<XmlNode> found;
    if (!element) return found;
    for (const XmlNode child : element.child_elements())
        if (child.name() == name) found.push_back(child);
    return found;
}

// Turns a lookup that may have found nothing into a list of zero or one element, the form the
// collect functions take.
std::vector<XmlNode> present(XmlNode element) {
    if (!element) return {};
    return {element};
}

}  // namespace

// The order of the tests matters: the last '$' test catches whatever the two prefix tests left, so
// it must follow them. "$data\shared\a.dds" is first normalised and gives the Game path
// "shared/a.dds". A plain "data/a.dds" is a mod path here, whereas classify_placement_ref takes it
// as game data.
StoreRef classify_store_ref(std::string_view text) {
    const std::string ref = normalised_ref(text);
    // A view into the local string, so that string must outlive every use of the view. The
    // returned reference owns its path.
    const std::string_view view = ref;
    if (view.starts_with(kGamePrefix)) return game_ref(view.substr(kGamePrefix.size()));
    if (starts_with_any(view, kInternalPrefixes)) return {StoreRefKind::Internal, {}};
    if (view.starts_with('$')) return {StoreRefKind::Invalid, {}};
    return mod_ref(view);
}

std::optional<StoreRef> classify_placement_ref(std::string_view text, std::string_view mod_name) {
    const std::string ref = normalised_ref(text);
    const std::string_view view = ref;
    // The lower-case copy serves only to recognise markers; the path is cut from the original text
    // so its letter case survives for the file lookup. This relies on ASCII lowering keeping the
    // length, so that an offset fits both strings.
    const std::string lower = ascii_lower(view);
    if (lower.starts_with(kModDirMarker)) return own_mod_dir_ref(view.substr(kModDirMarker.size()), mod_name);
    if (lower.starts_with(kMapDirMarker)) {
        // Slashes after the marker are dropped, so that the remainder is a relative path.
        std::string_view rest = view.substr(kMapDirMarker.size());
        while (rest.starts_with('/')) rest.remove_prefix(1);
        return mod_ref(rest);
    }
    if (view.starts_with(kGamePrefix)) return game_ref(view.substr(kGamePrefix.size()));
    if (view.starts_with(kBareGamePrefix)) return game_ref(view.substr(kBareGamePrefix.size()));
    if (lower.starts_with(kDlcDirPrefix) || view.starts_with('$')) return StoreRef{StoreRefKind::Internal, {}};
    return std::nullopt;
}

// True for Invalid as well, so a caller that wants to report a malformed path has to look at the
// kind; this result alone does not reveal it.
bool store_ref_exists(const fs::path& mod_dir, const GameEnv& env, const StoreRef& ref, bool with_alternatives) {
    switch (ref.kind) {
        case StoreRefKind::Mod: return mod_ref_exists(mod_dir, ref.path, with_alternatives);
        case StoreRefKind::Game: return !env.game_dir || game_ref_exists(*env.game_dir, ref.path, with_alternatives);
        case StoreRefKind::Internal:
        case StoreRefKind::Invalid: return true;
    }
    return true;
}

std::optional<std::string> other_case_text(ModFileCase& files, const StoreRef& ref, std::string_view written,
                                           bool with_alternatives) {
    if (ref.kind != StoreRefKind::Mod) return std::nullopt;
    // The search uses the collapsed path, while the message quotes the text as it was written.
    const auto found = other_case_file(files, ref.path, with_alternatives);
    if (!found) return std::nullopt;
    return only_case_differs_text(written, *found);
}

// An empty vector means the file was read but held no such names, which differs from none.
// Elements without a name attribute are skipped, and repeated names stay in the vector until a set
// is made of it.
std::optional<std::vector<std::string>> read_game_list(const fs::path& file, std::string_view element_name) {
    auto text = read_text(file);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, "game list");
    if (!doc) return std::nullopt;
    std::vector<std::string> names;
    const XmlNode root = doc->root();
    auto take = [&](const XmlNode& element) {
        if (!element.is_element() || element.name() != element_name) return;
        if (const auto name = element.attribute("name")) names.emplace_back(trim_white_space(*name));
    };
    // The root is offered separately, so a document whose root is itself the wanted element also
    // contributes its name.
    take(root);
    for (const XmlNode node : root.descendants()) take(node);
    return names;
}

StoreNameSet uppercase_name_set(const std::vector<std::string>& names) {
    StoreNameSet set;
    for (const std::string& name : names) set.insert(to_upper_unicode(name));
    return set;
}

// Reads the nested form, with tabs as direct children of a category at any depth. A category
// without tabs still gets an entry with an empty set, so its name is known.
CategoryTabs construction_category_tabs(const XmlDocument& doc) {
    CategoryTabs categories;
    const XmlNode root = doc.root();
    auto take = [&](const XmlNode& category) {
        if (!category.is_element() || category.name() != "category") return;
        const auto name = category.attribute("name");
        if (!name) return;
        StoreNameSet tabs;
        for (const XmlNode tab : children_named(category, "tab"))
            if (const auto tab_name = tab.attribute("name")) tabs.insert(to_upper_unicode(*tab_name));
        // Assignment replaces: if a category name occurs twice, ignoring case, the later element's
        // tabs stand. collect_construction_tabs merges instead.
        categories[to_upper_unicode(*name)] = std::move(tabs);
    };
    take(root);
    for (const XmlNode node : root.descendants()) take(node);
    return categories;
}

StoreNameSet collect_mod_brands(const std::vector<XmlNode>& brand_lists) {
    StoreNameSet brands;
    for (const XmlNode& list : brand_lists)
        for (const XmlNode brand : children_named(list, "brand"))
            if (const auto name = brand.attribute("name")) brands.insert(to_upper_unicode(*name));
    return brands;
}

// Names keep their letter case, unlike brands, because specialization_known compares them exactly.
StoreNameSet collect_mod_specializations(const std::vector<XmlNode>& spec_lists) {
    StoreNameSet specs;
    for (const XmlNode& list : spec_lists)
        for (const XmlNode spec : children_named(list, "specialization"))
            if (const auto name = spec.attribute("name")) specs.emplace(*name);
    return specs;
}

// The order of the elements is kept, since the declaration check judges a parent by whether it was
// declared earlier. The nodes are handles into the document, which must outlive the returned list.
std::vector<XmlNode> collect_declared_types(const std::vector<XmlNode>& type_lists) {
    std::vector<XmlNode> types;
    for (const XmlNode& list : type_lists) {
        auto found = children_named(list, "type");
        types.insert(types.end(), found.begin(), found.end());
    }
    return types;
}

// Cuts at the first '.', so "MyMod.crane.big" gives "crane.big" for the mod "mymod". None covers
// both a name without a dot and one with a foreign prefix; a caller that must tell them apart has
// to look for the dot itself.
std::optional<std::string> strip_own_mod_prefix(std::string_view mod_name, std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = name.substr(0, dot);
    if (prefix.size() != mod_name.size() || !iequals_ascii(prefix, mod_name)) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

StoreGameLists load_store_game_lists(const GameEnv& env) {
    StoreGameLists lists;
    if (!env.game_dir) return lists;
    const fs::path sdk = *env.game_dir / utf8_path(kSdkFolder);
    // A kind whose file cannot be read gets no entry at all, which check_parent takes as "every
    // parent is known". An empty set would mean the opposite.
    for (const TypeKind& kind : kTypeKinds)
        if (auto names = read_game_list(sdk / utf8_path(kind.game_file), "type"))
            lists.item_types.emplace(std::string(kind.name), StoreNameSet(names->begin(), names->end()));
    lists.construction_categories = read_construction_categories(sdk / "constructionCategories.xml");
    lists.store_categories = optional_upper_set(read_game_list(sdk / "storeCategories.xml", "category"));
    lists.brands = optional_upper_set(read_game_list(sdk / "brands.xml", "brand"));
    lists.specializations = optional_set(read_game_list(sdk / "specializations.xml", "specialization"));
    lists.brush_types = optional_set(read_game_list(sdk / "constructionBrushTypes.xml", "constructionBrushType"));
    return lists;
}

StoreModLists collect_store_mod_lists(const XmlNode& moddesc_root, const GameEnv& env) {
    StoreModLists lists;
    lists.mod_name = env.mod_name;
    lists.brands = collect_mod_brands(present(find_child(moddesc_root, "brands")));
    lists.construction_tabs = collect_construction_tabs(find_child(moddesc_root, "constructionCategories"));
    // Indexing creates an entry for each kind even when modDesc lacks the element, so lookups by
    // kind name find an empty list or set.
    for (const TypeKind& kind : kTypeKinds) {
        lists.declared_types[std::string(kind.name)] =
            collect_declared_types(present(find_child(moddesc_root, kind.types_element)));
        lists.declared_specializations[std::string(kind.name)] =
            collect_mod_specializations(present(find_child(moddesc_root, kind.specs_element)));
    }
    const XmlNode extra = find_child(moddesc_root, "extraSourceFiles");
    // An extraSourceFiles element alone does not count; it must hold a sourceFile.
    lists.has_extra_source_files = extra && find_child(extra, "sourceFile");
    return lists;
}

}  // namespace vrn
