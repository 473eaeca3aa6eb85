#pragma once
// The other mods a map uses: references through "$moddir$<name>" paths and modName="<name>"
// list attributes, the dependencies its descriptor declares, and the edits that declare mods or
// take out everything that comes from chosen ones.
//
// Mod names are compared by key: the name fully lower-cased, so names that differ only in case
// are one mod.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/store/change.hpp"

namespace vrn {

// One reference to another mod in a text.
struct ModReference {
    std::size_t offset = 0;  // the "$" of "$moddir$" or the "m" of modName
    std::string name;        // as written
    bool operator==(const ModReference&) const = default;
};

// The key under which a mod name is compared: its full Unicode lower case.
std::string mod_key(std::string_view name);

// Every reference of the text in text order; references inside comments do not count, and
// offsets are those of the given text.
std::vector<ModReference> mod_references(std::string_view text);

// A text file read for editing: `text` is what the XML reader gets (white space before a leading
// "<?xml" set aside in `lead`), `form` remembers the byte-order mark and the encoding, so that
// writing back an edited text keeps every byte outside the edit.
struct EditText {
    std::string lead;
    std::string text;
    TextDoc form;  // its own text is left empty
};
Result<EditText> read_edit_text(const std::filesystem::path& path);
// The write of `lead` + text in the form the file was read in. A text the file's encoding cannot
// hold fails here, before anything is written.
Result<PlannedWrite> planned_edit_write(const std::filesystem::path& path, const EditText& read, std::string_view text);

// A map file that may refer to other mods: an xml or i3d file whose bytes hold "$moddir$" or
// "modName=".
struct ModRefFile {
    std::string path;  // map-relative, "/" separators
    EditText text;     // the text read for editing
};

// The candidate files below the folder, in listing order. Files that cannot be read are passed
// over; only a failed listing is an error.
Result<std::vector<ModRefFile>> read_mod_reference_files(const std::filesystem::path& folder);

// A <dependency> of <dependencies> directly under the descriptor's root, with a non-blank text.
struct DeclaredDependency {
    std::string name;       // trimmed
    std::size_t start = 0;  // its '<'
    std::size_t end = 0;    // just after its end tag
    bool operator==(const DeclaredDependency&) const = default;
};

// In document order; a text that does not parse declares nothing.
std::vector<DeclaredDependency> read_declared_dependencies(std::string_view moddesc_text);

struct EntrySpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const EntrySpan&) const = default;
};

// The entries of a default list (placeables, vehicles, items, ...) holding a reference to one
// of the mod keys, in document order; none when the text does not parse or is no default list.
std::optional<std::vector<EntrySpan>> find_list_entries(std::string_view text, const std::set<std::string>& keys);

// The <storeItem> entries of the descriptor's own <storeItems> lists that hold a reference to one
// of the mod keys, in document order; none when the text does not parse.
std::optional<std::vector<EntrySpan>> find_descriptor_entries(std::string_view moddesc_text,
                                                              const std::set<std::string>& keys);

struct RequiredModFile {
    std::string file;  // map-relative
    std::uint64_t references = 0;
    std::uint64_t entries = 0;
    bool removable = false;  // parses and is a default list
    bool operator==(const RequiredModFile&) const = default;
};

struct RequiredMod {
    std::string name;
    bool declared = false;
    std::uint64_t references = 0;
    std::uint64_t entries = 0;
    std::vector<RequiredModFile> files;
    std::optional<bool> installed;  // none: no mods folder known
    bool operator==(const RequiredMod&) const = default;
};

// Adds a record for the name unless its key is held already; returns the key.
std::string ensure_mod_record(std::map<std::string, RequiredMod>& records,
                              const std::vector<std::filesystem::path>& mods_dirs, std::string_view name);

// The mods the map in `folder` declares or refers to (references to its own mod left out),
// sorted by lower-cased name.
Result<std::vector<RequiredMod>> list_required_mods(const std::filesystem::path& folder, std::string_view own_mod_name,
                                                    const std::vector<std::filesystem::path>& mods_dirs);

// How many other mods the map needs, from its declared dependencies and the references in the
// given files only (its default lists). Never fails.
std::size_t count_required_mods(const std::filesystem::path& folder, std::string_view own_mod_name,
                                const std::vector<std::filesystem::path>& paths);

struct RemovedMods {
    std::uint64_t dependencies = 0;
    std::uint64_t entries = 0;
    std::vector<std::string> files;
    std::vector<std::string> left;
    bool operator==(const RemovedMods&) const = default;
};

struct RequiredModsRemoval {
    RemovedMods result;
    std::vector<PlannedWrite> writes;  // the edited lists, then the descriptor
};

// Plans cutting every default-list entry that refers to one of the named mods, and their
// <dependency> elements and descriptor store entries; writes nothing.
Result<RequiredModsRemoval> plan_required_mods_removal(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& names);
// Plans, then writes each file through the backup.
Result<RemovedMods> remove_required_mods(const std::filesystem::path& folder, Backup& backup,
                                         const std::vector<std::string>& names);

struct ModDeclaration {
    std::uint64_t added = 0;
    std::vector<PlannedWrite> writes;  // the descriptor; empty when nothing is added
};

// Plans a <dependency> for each name that is not declared yet; writes nothing.
Result<ModDeclaration> plan_mod_declaration(const std::filesystem::path& folder, const std::vector<std::string>& names);
// Plans, then writes the descriptor through the backup; the number added.
Result<std::uint64_t> declare_required_mods(const std::filesystem::path& folder, Backup& backup,
                                            const std::vector<std::string>& names);

void to_json(nlohmann::ordered_json& json, const RequiredModFile& file);
void to_json(nlohmann::ordered_json& json, const RequiredMod& mod);
void to_json(nlohmann::ordered_json& json, const RemovedMods& removed);

}  // namespace vrn
