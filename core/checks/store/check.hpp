#pragma once
// The store check of a map: the mod's type declarations, store item lists, store item files (with
// their bundle parts and build-menu brushes), store packs and default placement lists, checked the
// way the game's store loads them. Every finding has the area "Store" and names no fix.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/checks/store/refs.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

using Findings = std::vector<MapCheckFinding>;

// One listed store item.
struct StoreListing {
    std::string source;        // "modDesc.xml" or the mod-relative path of the map's store items list
    std::string written_path;  // the "xmlFilename" attribute as written
    std::size_t offset = 0;    // where its element starts in `source`
    bool operator==(const StoreListing&) const = default;
};

// Lower-cased mod-relative paths of the listed store items and the bundle parts met so far.
using StoreItemSet = std::set<std::string>;

// The whole check; findings sorted by severity, errors first. Never fails.
Findings check_store(const MapFiles& files, const GameEnv& env);

// ---- the steps, in the order the check runs them ----

void check_type_declarations(const std::filesystem::path& mod_dir, const StoreGameLists& game, const StoreModLists& mod,
                             Findings& findings);

// The steps that look for the mod's files share one ModFileCase, to name a file that is there
// in another letter case.
std::vector<StoreListing> gather_store_listings(const MapFiles& files, const XmlNode& moddesc_root,
                                                ModFileCase& case_files, Findings& findings);
StoreItemSet check_store_listings(const std::vector<StoreListing>& listings, const MapFiles& files, const GameEnv& env,
                                  const StoreGameLists& game, const StoreModLists& mod, ModFileCase& case_files,
                                  Findings& findings);

void check_store_packs(const XmlNode& moddesc_root, const GameEnv& env, ModFileCase& case_files, Findings& findings);

void check_default_placements(const XmlNode& moddesc_root, const MapFiles& files, const GameEnv& env,
                              const StoreItemSet& store_items, ModFileCase& case_files, Findings& findings);

// ---- one store item file ----

struct StoreItemVisit {
    std::string source_file;  // the file that names the item
    std::string written_ref;  // the item's path as that file writes it, trimmed
    std::string item_path;    // mod-relative, collapsed
    bool is_bundle_part = false;
    std::optional<std::size_t> source_offset{};  // where the element naming it starts in `source_file`
};

struct StoreItemContext {
    const MapFiles& files;
    const GameEnv& env;
    const StoreGameLists& game;
    const StoreModLists& mod;
    StoreItemSet& store_items;
    ModFileCase& case_files;
    Findings& findings;
};

void check_store_item(const StoreItemContext& context, const StoreItemVisit& visit);

void check_build_menu(const StoreGameLists& game, const StoreModLists& mod, std::string_view item_path,
                      const XmlNode& store_data, Findings& findings);

// "error", "warning" or "info" with the area "Store" and no fix.
// `where` is the element of `file` it is about (none for the file as a whole), for the editor's line.
// The area of the store check's findings.
inline constexpr std::string_view kStoreArea = "Store";
MapCheckFinding store_finding(std::string_view severity, std::string text, std::string file, const XmlNode& where = {});

// The element's text trimmed of white space; empty when there is no element or no text.
std::string trimmed_element_text(const XmlNode& element);
// The trimmed text of the first child element of that name.
std::string trimmed_child_text(const XmlNode& parent, std::string_view name);
// The attribute's value trimmed of white space; empty when it is missing.
std::string trimmed_attribute(const XmlNode& element, std::string_view name);

}  // namespace vrn
