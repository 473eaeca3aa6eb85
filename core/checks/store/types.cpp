// The mod's own vehicle, placeable and hand-tool types, registered one after the other the way the
// game registers them while it loads the mod.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/base/quoted.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/store/check.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTypeNoName = "{} has no name: the game does not register it (\"Missing name or parent\").";
constexpr std::string_view kTwice =
    "{} is declared twice in <{}>: the game keeps the first and logs \"Multiple specifications\". Remove one.";
// The placeholders are filled in order: label, parent, kind, parent again, then the hint. The hint
// is either empty or begins with its own space, which is why none stands before the last
// placeholder.
constexpr std::string_view kUnknownParent =
    "{} has the parent \"{}\", which the game does not know at that point, so the type is not registered "
    "(\"Parent {} type '{}' is not defined\") and everything using it fails to load.{}";
constexpr std::string_view kParentHint = " It is declared further down: move \"{}\" above \"{}\" in <{}>.";
constexpr std::string_view kNoParentOrClass =
    "{} has neither a parent nor both className and filename: the game cannot register it. Give it "
    "parent=\"...\" (for example one of the game's types).";
constexpr std::string_view kMissingScript =
    "{} names the script {}, which is not in the mod: the type does not load. Fix the path (it is relative to "
    "the mod folder).";
constexpr std::string_view kUnknownSpec =
    "{} uses the specialization \"{}\", which neither the game nor modDesc.xml defines (\"Could not find "
    "specialization\"). Fix the name or add it to <{}>.";

// The walk over one kind's declarations.
struct KindWalk {
    const TypeKind& kind;
    const fs::path& mod_dir;
    const StoreGameLists& game;
    const StoreModLists& mod;
    const std::vector<XmlNode>& types;
    std::set<std::string> declared;
    Findings& findings;
    XmlNode at{};  // the declaration being walked, which the findings are about

    // An empty `where` falls back to the declaration being walked, so `at` has to be set before a
    // check reports anything.
    void error(std::string text, const XmlNode& where = {}) {
        findings.push_back(store_finding("error", std::move(text), std::string(kModDescFile), where ? where : at));
    }
};

// The text before the first '.' is the mod name, ASCII case ignored.
bool has_own_prefix(std::string_view mod_name, std::string_view name) {
    return strip_own_mod_prefix(mod_name, name).has_value();
}

// Gives the short form under which the mod's own names are stored: "MyMod.crane" becomes "crane",
// and a name without the own prefix stays as it is.
std::string own_prefix_form(std::string_view mod_name, std::string_view name) {
    return strip_own_mod_prefix(mod_name, name).value_or(std::string(name));
}

// " It is declared further down: ..." when a later type of the kind has that name as written.
std::string parent_hint(const KindWalk& walk, std::size_t index, std::string_view stripped, std::string_view name) {
    // Starts after the current declaration, because the hint is about order: the parent exists but
    // comes too late.
    for (std::size_t later = index + 1; later < walk.types.size(); ++later)
        if (walk.types[later].attribute("name") == std::optional<std::string_view>(stripped))
            return fmt::format(kParentHint, stripped, name, walk.kind.types_element);
    return {};
}

// A parent passes if the game's list has it as written or if an earlier declaration has its short
// form. For the mod "MyMod", the parent "MyMod.baseCrane" is looked up in `declared` as
// "baseCrane".
void check_parent(KindWalk& walk, std::size_t index, const std::string& label, const std::string& name,
                  const std::string& parent) {
    if (const std::size_t dot = parent.find('.');
        dot != std::string::npos && !has_own_prefix(walk.mod.mod_name, parent))
        return;  // a type of another mod
    const std::string stripped = own_prefix_form(walk.mod.mod_name, parent);
    const auto game_types = walk.game.item_types.find(walk.kind.name);
    // Without a type list for this kind the game's names are unknown, so the parent gets the
    // benefit of the doubt.
    const bool game_knows = game_types == walk.game.item_types.end() || game_types->second.contains(parent);
    // The type's own name is already in `declared` when this runs, so the second test is what
    // keeps a type from passing as its own parent.
    const bool declared_above = walk.declared.contains(stripped) && stripped != name;
    if (game_knows || declared_above) return;
    walk.error(fmt::format(kUnknownParent, label, quoted_value(parent), walk.kind.name, quoted_value(parent),
                           parent_hint(walk, index, stripped, name)));
}

void check_script(KindWalk& walk, const XmlNode& type, const std::string& label) {
    const std::string script = trimmed_attribute(type, "filename");
    // No filename leaves nothing to look for, and a path starting with '$' is not relative to the
    // mod folder, so neither is searched for there.
    if (script.empty() || script.starts_with('$')) return;
    std::string slashed = script;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const auto collapsed = collapse_dot_segments(slashed);
    // A path that cannot be collapsed is passed over without a finding. The message quotes the
    // script as written, not the collapsed form.
    if (collapsed && !path_is_plain_file(walk.mod_dir / utf8_path(*collapsed)))
        walk.error(fmt::format(kMissingScript, label, quoted_value(script)));
}

// The order decides the answer. The mod's own declarations come first, under the short name; a
// name with the own prefix that is not among them is unknown, since no other source could supply
// it. After that only an undotted vehicle specialization is compared with the game's list, and
// only if that list was read. Everything else counts as known.
bool specialization_known(const KindWalk& walk, const std::string& spec) {
    const auto own = walk.mod.declared_specializations.find(walk.kind.name);
    if (own != walk.mod.declared_specializations.end() &&
        own->second.contains(own_prefix_form(walk.mod.mod_name, spec)))
        return true;
    if (has_own_prefix(walk.mod.mod_name, spec)) return false;
    if (walk.kind.name != "vehicle") return true;
    if (spec.find('.') != std::string::npos || !walk.game.specializations) return true;
    return walk.game.specializations->contains(spec);
}

void check_specializations(KindWalk& walk, const XmlNode& type, const std::string& label) {
    for (const XmlNode child : type.child_elements()) {
        // Children without a name attribute are passed over. The finding is placed on the child
        // itself, not on the type, so it points at the specialization concerned.
        if (child.name() != "specialization" || !child.has_attribute("name")) continue;
        const std::string spec = trimmed_attribute(child, "name");
        if (!specialization_known(walk, spec))
            walk.error(fmt::format(kUnknownSpec, label, quoted_value(spec), walk.kind.specs_element), child);
    }
}

// Runs the checks for one declaration and adds its name to `declared`, so declarations must be
// walked in document order: the set then holds just the names up to and including this one.
void check_declaration(KindWalk& walk, std::size_t index) {
    const XmlNode& type = walk.types[index];
    walk.at = type;
    const std::string name = trimmed_attribute(type, "name");
    if (name.empty()) {
        walk.error(fmt::format(kTypeNoName, fmt::format("A <type> in <{}>", walk.kind.types_element)));
        // Without a name there is nothing to register or to build a label from, so the remaining
        // checks are skipped.
        return;
    }
    const std::string label = fmt::format("The {} type \"{}\"", walk.kind.name, quoted_value(name));
    // The insertion also detects the duplicate. A second declaration is still checked in full, so
    // its other faults are reported in the same run.
    if (!walk.declared.insert(name).second) walk.error(fmt::format(kTwice, label, walk.kind.types_element));
    const std::string parent = trimmed_attribute(type, "parent");
    // A parent that is empty after trimming counts as absent, and then className and filename must
    // both be there. With a parent, neither is required.
    if (!parent.empty())
        check_parent(walk, index, label, name, parent);
    else if (!type.has_attribute("className") || !type.has_attribute("filename"))
        walk.error(fmt::format(kNoParentOrClass, label));
    check_script(walk, type, label);
    check_specializations(walk, type, label);
}

}  // namespace

void check_type_declarations(const fs::path& mod_dir, const StoreGameLists& game, const StoreModLists& mod,
                             Findings& findings) {
    for (const TypeKind& kind : kTypeKinds) {
        const auto types = mod.declared_types.find(kind.name);
        if (types == mod.declared_types.end()) continue;
        // A fresh walk per kind starts with an empty `declared` set; the findings of all kinds go
        // into the one list, in the order of kTypeKinds.
        KindWalk walk{kind, mod_dir, game, mod, types->second, {}, findings};
        for (std::size_t index = 0; index < types->second.size(); ++index) check_declaration(walk, index);
    }
}

}  // namespace vrn
