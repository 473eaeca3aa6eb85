// One store item file read the way the game's store reads it, its bundle parts included.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/quoted.hpp"
#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/store/check.hpp"
#include "core/checks/unreadable.hpp"
#include "core/map/fileindex.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Checks one store item XML file and turns each problem into a finding in the list the caller
// shares. check_store_item loads the file and finds its <storeData>, then hands both to
// check_loaded_item as an ItemRun, which the smaller checks read from and report through. The
// species check runs first because the later steps depend on the kind it picks; a wrong kind, a
// missing name or a missing picture ends the item early. Bundle parts lead back into
// check_store_item, and the shared set of known items keeps that recursion finite.
constexpr std::string_view kMissingFile =
    "The {} {} does not exist, so the game leaves it out of the shop. Fix the path (it is relative to the mod "
    "folder) or remove the entry.";
constexpr std::string_view kNoStoreData =
    "This store item has no <storeData>, so the game ignores it (\"No storeData found\").";
constexpr std::string_view kNoSchemaSpecies =
    "The store species \"{}\" has no store data of its own in the game, so it ignores this item (\"Unable to get "
    "xml schema for species\"). Use placeable, vehicle or handTool.";
// The last placeholder takes a whole sentence with its own leading space, or nothing, so no space
// stands before it here. The picture and type messages that end in {} work the same way.
constexpr std::string_view kItemWrongRoot =
    "This file is a <{}> but its store data says {}. The game then reads none of its store data and leaves the "
    "item out of the shop (\"Name missing for storeitem\").{}";
constexpr std::string_view kItemNoName =
    "This store item has no <name> in <storeData>, so the game ignores it (\"Name missing for storeitem\").";
constexpr std::string_view kPictureInvalid =
    "The store picture {}: the game reads a path starting with $ as one in the game folder, so the shop shows no "
    "picture. Write it relative to the mod folder.";
constexpr std::string_view kPictureMissing =
    "The store picture {} does not exist, so the shop shows a blank picture for this item.{}";
constexpr std::string_view kPictureNextToXml =
    " The file is there next to this XML, but the game reads store paths from the mod folder: write {}.";
constexpr std::string_view kNoPicture =
    "This store item has no <image> in <storeData>, so the game ignores it (\"Image icon is missing\"). Add a "
    "store picture, or <showInStore>false</showInStore> if it should not be sold.";
// The second {} sits inside the sentence and is filled only when the map has scripts that could
// add categories; otherwise it is empty.
constexpr std::string_view kUnknownStoreCategory =
    "The store category \"{}\" does not exist in the game{}, so the item is not filed under it (\"Invalid "
    "category\"). Use one of the game's categories, such as placeableMisc, sheds, silos or productionPoints.";
constexpr std::string_view kNoStoreCategory =
    "This store item names no <category>, so the game files it under Misc (\"No categories defined in store data\").";
constexpr std::string_view kBadBrandName =
    "The brand \"{}\" is not a valid brand name (letters, digits and _ only), so the game shows the item as LIZARD.";
constexpr std::string_view kUnknownBrand =
    "The brand \"{}\" is not one the game knows, so it shows the item as LIZARD (\"unknown brand\"), unless a DLC "
    "or another mod adds it. Use a game brand (NONE for no brand) or add it under <brands> in modDesc.xml.";
constexpr std::string_view kNegativePrice = "The price {} is below zero: the game sells the item for 10,000 instead.";
constexpr std::string_view kBadLifetime = "The lifetime {} has to be above zero: the game uses 600 instead.";
constexpr std::string_view kItemNoType =
    "<{}> has no type=\"...\": the game cannot build the item when it is bought or placed (\"Missing type "
    "declaration\").";
constexpr std::string_view kUnknownType =
    "The {} type \"{}\" is not known to the game or the map, so the item fails to load when it is bought or "
    "placed (\"Unknown type\").{}";
constexpr std::string_view kTypeCaseHint = " The game has \"{}\": the name has to match exactly.";
constexpr std::string_view kTypeDeclareHint =
    " Use one of the game's {} types or declare it under <{}> in modDesc.xml.";
constexpr std::string_view kPartNotInGame = "The bundle part {} is not in the game: the bundle cannot be bought.";
constexpr std::string_view kPartInvalid =
    "The bundle part {}: the game reads a path starting with $ as one in the game folder, so it finds nothing. "
    "Write it relative to the mod folder.";

// One kind of item the store can load. `name` does triple duty: it is the root element expected,
// the key into the game's and the mod's type tables, and the word shown in messages, so its letter
// case matters.
struct ItemKind {
    std::string_view species;  // upper case; empty for the fallback
    std::string_view name;     // also the root element expected
    std::string_view types_element;
    std::string_view root_hint;  // the K3 hint for a file whose root is this kind's element
};

// The vehicle entry has to stay last: item_kind falls back to index 2. Its empty species also
// matches an item with no <species> at all.
inline constexpr ItemKind kItemKinds[] = {
    {"PLACEABLE", "placeable", "placeableTypes", " Add <species>placeable</species> to <storeData>."},
    {"HANDTOOL", "handTool", "handToolTypes", " Add <species>handTool</species> to <storeData>."},
    {"", "vehicle", "vehicleTypes", " Remove the <species> line."},
};
// Written in upper case because the species is upper-cased before it is looked up here.
constexpr std::string_view kRejectedSpecies[] = {"ANIMAL", "OBJECT"};

// Returns a reference into the static table, so item_kind_of may hand out its address. A species
// not in the table, say TRACTOR, gets the vehicle entry, just as an empty one does.
const ItemKind& item_kind(std::string_view upper_species) {
    for (const ItemKind& kind : kItemKinds)
        if (kind.species == upper_species) return kind;
    // The fallback also swallows unknown species, which is why the rejected ones must be filtered
    // out before this is called.
    return kItemKinds[2];
}

// Looks up the hint by the root the file really has, not by the species it claims. A <placeable>
// with no <species> is told to add one; a <vehicle> that says placeable is told to remove the
// line. Any other root gets no hint.
std::string_view root_hint(std::string_view root_name) {
    for (const ItemKind& kind : kItemKinds)
        if (kind.name == root_name) return kind.root_hint;
    return {};
}

// The trimmed text of an element's first child node when it is text; empty otherwise.
bool equals_false(std::string_view text) { return iequals_ascii(text, "false"); }

// Shortest text that reads back as the same value, never with an exponent.
std::string number_text(double value) {
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // tiniest ones need well over 300 places after it. 400 characters hold either with a sign. A
    // value such as -5.0 comes out as "-5".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// An empty name would pass, since all_of is true for no characters; check_brand returns before it
// gets that far.
bool brand_name_valid(std::string_view brand) {
    return std::all_of(brand.begin(), brand.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

// What the checks of one item share. It holds references to the context and the visit and nodes of
// the parsed document, so it must not outlive the check_store_item call that builds it.
struct ItemRun {
    const StoreItemContext& context;
    const StoreItemVisit& visit;
    const XmlNode root;
    const XmlNode store_data;

    // Most findings are about <storeData> or one of its children; `where` names which.
    void add(std::string_view severity, std::string text, const XmlNode& where) const {
        // An empty `where` falls back to <storeData>, so callers can pass {} or the result of a
        // find_child that found nothing and the finding still points into the file.
        context.findings.push_back(
            store_finding(severity, std::move(text), visit.item_path, where ? where : store_data));
    }
};

// With no <showInStore>, a listed item is shown and a bundle part is hidden. When the element is
// there, only the text "false", in any letter case, hides the item; an empty element counts as
// shown.
bool shown_in_store(const ItemRun& run) {
    const XmlNode show = find_child(run.store_data, "showInStore");
    if (!show) return !run.visit.is_bundle_part;
    return !equals_false(trimmed_element_text(show));
}

// None (the check stops) on a species the store cannot load or a root that does not match it.
std::optional<const ItemKind*> item_kind_of(const ItemRun& run) {
    const std::string species = trimmed_child_text(run.store_data, "species");
    const std::string upper = to_upper_unicode(species);
    // This has to come before item_kind, which would take ANIMAL or OBJECT for a vehicle and then
    // report a misleading root mismatch.
    if (std::find(std::begin(kRejectedSpecies), std::end(kRejectedSpecies), upper) != std::end(kRejectedSpecies)) {
        run.add("error", fmt::format(kNoSchemaSpecies, quoted_value(species)), find_child(run.store_data, "species"));
        return std::nullopt;
    }
    const ItemKind& kind = item_kind(upper);
    const std::string_view root_name = run.root.qname();
    // The root is compared exactly, so <Placeable> does not match placeable, while the species may
    // be written in any letter case.
    if (root_name == kind.name) return &kind;
    const std::string says = species.empty() ? std::string("no <species> (which means vehicle)")
                                             : fmt::format("<species>{}</species>", quoted_value(species));
    run.add("error", fmt::format(kItemWrongRoot, root_name, says, root_hint(root_name)), run.root);
    return std::nullopt;
}

// Tests whether the picture was written relative to the item's own folder. For the item
// placeables/shed/shed.xml and the picture store.dds it looks for placeables/shed/store.dds, and
// names that path if any of its file variants is there.
std::string picture_hint(const ItemRun& run, const StoreRef& picture) {
    const std::string& item_path = run.visit.item_path;
    const std::size_t slash = item_path.rfind('/');
    // An item directly in the mod folder has no slash in its path: its folder is the mod folder,
    // which the caller has already searched.
    if (picture.kind != StoreRefKind::Mod || slash == std::string::npos) return {};
    const std::string candidate = item_path.substr(0, slash) + "/" + picture.path;
    const auto variants = file_variants(candidate);
    const bool there = std::any_of(variants.begin(), variants.end(), [&](const std::string& variant) {
        return path_is_plain_file(run.context.files.mod_dir / utf8_path(variant));
    });
    return there ? fmt::format(kPictureNextToXml, candidate) : std::string();
}

// The picture rules; false when the item stops for lack of a picture.
bool check_picture(const ItemRun& run, bool shown) {
    const std::string image = trimmed_child_text(run.store_data, "image");
    if (image.empty()) {
        // Asks for an explicit "false" instead of using `shown`: a bundle part without
        // <showInStore> is hidden, yet it still needs a picture. Only an item that states it is
        // not sold gets by without one.
        if (equals_false(trimmed_child_text(run.store_data, "showInStore"))) return true;
        run.add("error", std::string(kNoPicture), {});
        return false;
    }
    // A hidden item's picture is not looked up, but the lack of one has already been dealt with
    // above, so these two tests must keep their order.
    if (!shown) return true;
    const StoreRef picture = classify_store_ref(image);
    const XmlNode image_element = find_child(run.store_data, "image");
    if (picture.kind == StoreRefKind::Invalid)
        run.add("warning", fmt::format(kPictureInvalid, quoted_value(image)), image_element);
    else if (!store_ref_exists(run.context.files.mod_dir, run.context.env, picture, true)) {
        // A file that is there in another letter case gets its own message; the plain "does not
        // exist" text and its hint are used only when there is no such file.
        auto message = other_case_text(run.context.case_files, picture, image, true);
        run.add("warning",
                message ? std::move(*message)
                        : fmt::format(kPictureMissing, quoted_value(image), picture_hint(run, picture)),
                image_element);
    }
    // A picture that is named but cannot be found is only a warning, so the item's other checks
    // still run.
    return true;
}

// A <name> without text still counts as a name when it has child elements, as in
// <name><en>Shed</en></name>.
bool name_missing(const ItemRun& run) {
    const XmlNode name = find_child(run.store_data, "name");
    return !name || (trimmed_element_text(name).empty() && !name.first_child_element());
}

// Splits <category> at white space and looks up each word in upper case, with one finding per
// unknown word. "sheds fooBar" gives two words, at positions 0 and 6; if the game has only SHEDS,
// fooBar alone is reported.
void check_categories(const ItemRun& run, bool shown) {
    const auto& categories = run.context.game.store_categories;
    // Without the game's category list there is nothing to compare with, so even the note about a
    // missing category is left out.
    if (!categories) return;
    const std::string text = trimmed_child_text(run.store_data, "category");
    // The map's extra scripts may add categories that cannot be seen here, so an unknown word is
    // then only worth an "info".
    const bool scripted = run.context.mod.has_extra_source_files;
    std::size_t words = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::string_view rest = std::string_view(text).substr(pos);
        const std::size_t space = leading_white_space(rest);
        if (space > 0) {
            pos += space;
            continue;
        }
        // White space was skipped above, so the word has at least one byte and `pos` moves on in
        // every round.
        std::size_t len = 0;
        while (len < rest.size() && leading_white_space(rest.substr(len)) == 0) ++len;
        const std::string word(rest.substr(0, len));
        pos += len;
        // Unknown words are counted too, so an item with one bad category is not also told that it
        // names none.
        ++words;
        if (categories->contains(to_upper_unicode(word))) continue;
        run.add(scripted ? "info" : "warning",
                fmt::format(kUnknownStoreCategory, quoted_value(word),
                            scripted ? " (unless one of the map's scripts adds it)" : ""),
                find_child(run.store_data, "category"));
    }
    if (shown && words == 0) run.add("info", std::string(kNoStoreCategory), find_child(run.store_data, "category"));
}

void check_brand(const ItemRun& run) {
    const std::string brand = trimmed_child_text(run.store_data, "brand");
    if (brand.empty()) return;
    if (!brand_name_valid(brand)) {
        run.add("warning", fmt::format(kBadBrandName, quoted_value(brand)), find_child(run.store_data, "brand"));
        return;
    }
    const auto& game_brands = run.context.game.brands;
    const std::string upper = to_upper_unicode(brand);
    // The form of the name was checked without any list; this test needs the game's brands and is
    // skipped when they could not be had. Both lists are searched by the upper-cased name.
    if (game_brands && !game_brands->contains(upper) && !run.context.mod.brands.contains(upper))
        run.add("warning", fmt::format(kUnknownBrand, quoted_value(brand)), find_child(run.store_data, "brand"));
}

// A value that does not read as a number gives no finding. The limits differ: a price of 0 is
// accepted, while a lifetime of 0 is reported along with the negative ones.
void check_price_and_lifetime(const ItemRun& run) {
    if (const auto price = read_game_decimal(trimmed_child_text(run.store_data, "price")); price && *price < 0)
        run.add("warning", fmt::format(kNegativePrice, number_text(*price)), find_child(run.store_data, "price"));
    if (const auto lifetime = read_game_decimal(trimmed_child_text(run.store_data, "lifetime"));
        lifetime && *lifetime <= 0)
        run.add("warning", fmt::format(kBadLifetime, number_text(*lifetime)), find_child(run.store_data, "lifetime"));
}

// Looks for the type among the mod's own declarations for this kind. The mod's own prefix is taken
// off first, so in a mod named MyMap both "shed" and "MyMap.shed" find a declaration with
// name="shed". The comparison is exact, letter case included.
bool type_declared_by_mod(const ItemRun& run, const ItemKind& kind, std::string_view type) {
    const StoreModLists& mod = run.context.mod;
    const std::string own = strip_own_mod_prefix(mod.mod_name, type).value_or(std::string(type));
    const auto declared = mod.declared_types.find(kind.name);
    if (declared == mod.declared_types.end()) return false;
    return std::any_of(declared->second.begin(), declared->second.end(), [&](const XmlNode& element) {
        return element.attribute("name") == std::optional<std::string_view>(own);
    });
}

// Reports a type only when it can be ruled out: it must be absent from the game's list and from
// the mod's declarations, and must not carry another mod's prefix.
void check_item_type(const ItemRun& run, const ItemKind& kind) {
    const auto written = run.root.attribute("type");
    const std::string type = written ? std::string(trim_white_space(*written)) : std::string();
    if (type.empty()) {
        run.add("error", fmt::format(kItemNoType, run.root.qname()), run.root);
        return;
    }
    const auto game_types = run.context.game.item_types.find(kind.name);
    // No type list for this kind means the game's types are not known, so no type can be called
    // unknown.
    if (game_types == run.context.game.item_types.end()) return;
    const StoreNameSet& names = game_types->second;
    if (names.contains(type) || type_declared_by_mod(run, kind, type)) return;
    // A dotted name without the map's own prefix may belong to another mod, which cannot be looked
    // up here, so it is let through. A dotted name from the game's list was accepted just above.
    if (type.find('.') != std::string::npos && !strip_own_mod_prefix(run.context.mod.mod_name, type)) return;
    const auto alike =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return iequals_ascii(n, type); });
    // A type that differs only in letter case, such as "Shed" where the game has "shed", gets the
    // exact spelling; otherwise the hint names the element to declare it in.
    const std::string hint = alike != names.end() ? fmt::format(kTypeCaseHint, *alike)
                                                  : fmt::format(kTypeDeclareHint, kind.name, kind.types_element);
    run.add("error", fmt::format(kUnknownType, kind.name, quoted_value(type), hint), run.root);
}

void check_bundle_parts(const ItemRun& run) {
    const XmlNode bundle = find_child(run.store_data, "bundleElements");
    if (!bundle) return;
    for (const XmlNode element : bundle.child_elements()) {
        if (element.name() != "bundleElement") continue;
        const std::string part = trimmed_child_text(element, "xmlFilename");
        if (part.empty()) continue;
        const StoreRef ref = classify_store_ref(part);
        if (ref.kind == StoreRefKind::Mod) {
            // The part is entered in the set before its file is checked. If A lists B and B lists
            // A, the second visit finds the entry and stops; inserting afterwards would recurse
            // without end. Parts already in the set are not checked again, and paths that differ
            // only in letter case count as one.
            if (run.context.store_items.insert(to_lower_unicode(ref.path)).second)
                check_store_item(run.context, {run.visit.item_path, part, ref.path, true, element.start()});
        } else if (ref.kind == StoreRefKind::Game) {
            // A part from the game is only tested for being there; its XML is not opened.
            if (!store_ref_exists(run.context.files.mod_dir, run.context.env, ref, false))
                run.add("error", fmt::format(kPartNotInGame, quoted_value(part)), element);
        } else if (ref.kind == StoreRefKind::Invalid) {
            run.add("error", fmt::format(kPartInvalid, quoted_value(part)), element);
        }
    }
}

void check_loaded_item(const ItemRun& run) {
    const auto kind = item_kind_of(run);
    if (!kind) return;
    const bool shown = shown_in_store(run);
    const bool no_name = name_missing(run);
    if (no_name) run.add("error", std::string(kItemNoName), {});
    // check_picture stands first so that it runs even when the name is missing: an item that lacks
    // both gets both findings before the check stops.
    if (!check_picture(run, shown) || no_name) return;
    check_categories(run, shown);
    check_brand(run);
    check_price_and_lifetime(run);
    check_item_type(run, **kind);
    // Only placeables that are shown have their build-menu entry checked; hidden ones and the
    // other kinds skip it.
    if ((*kind)->name == "placeable" && shown)
        check_build_menu(run.context.game, run.context.mod, run.visit.item_path, run.store_data, run.context.findings);
    check_bundle_parts(run);
}

}  // namespace

void check_store_item(const StoreItemContext& context, const StoreItemVisit& visit) {
    const fs::path path = context.files.mod_dir / utf8_path(visit.item_path);
    auto text = read_text(path);
    // Tells a file that is there but cannot be read from one that is absent. The first is a
    // finding about the item file, the second about the file that names it.
    if (!text && path_is_file(path)) {
        context.findings.push_back(unreadable_file_finding(kStoreArea, visit.item_path, text.error()));
        return;
    }
    if (!text) {
        const std::string what = visit.is_bundle_part ? "bundle part" : "store item";
        auto message =
            other_case_text(context.case_files, {StoreRefKind::Mod, visit.item_path}, visit.written_ref, false);
        context.findings.push_back(store_finding(
            "error", message ? std::move(*message) : fmt::format(kMissingFile, what, quoted_value(visit.written_ref)),
            visit.source_file));
        // The finding belongs to the naming file, for which no node is at hand, so the position
        // comes from the visit. For a bundle part that is the start of its <bundleElement>.
        context.findings.back().offset = visit.source_offset;
        return;
    }
    auto doc = parse_xml(*text, visit.item_path);
    if (!doc) {
        context.findings.push_back(unreadable_file_finding(kStoreArea, visit.item_path, doc.error()));
        return;
    }
    const XmlNode root = xml_root_element(*doc);
    const XmlNode store_data = find_child(root, "storeData");
    if (!store_data) {
        context.findings.push_back(store_finding("error", std::string(kNoStoreData), visit.item_path, root));
        return;
    }
    // `doc` has to stay alive until this returns, because the run holds nodes of it.
    check_loaded_item(ItemRun{context, visit, root, store_data});
}

}  // namespace vrn
