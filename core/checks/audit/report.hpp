#pragma once
// The records of a map file audit and their JSON, which the audit command sends as it stands:
// keys in a fixed order, every key present, an absent value as null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrn {

// A listed file that nothing reachable from the mod descriptor names.
struct UnusedFile {
    std::string path;  // map-relative, '/' separators, spelled as on disk
    std::uint64_t size = 0;
    std::optional<std::string> hint;  // why the file may still be needed
    bool operator==(const UnusedFile&) const = default;
};

// Where a reference that finds no file points. The order is that of the texts, byte by byte,
// which is the order of the report's missing list.
enum class MissingLocation : std::uint8_t { Game, Map, Mod, ModMissing };

inline constexpr std::array<std::string_view, 4> kMissingLocationTexts = {"game", "map", "mod", "mod-missing"};

constexpr std::string_view missing_location_text(MissingLocation location) {
    return kMissingLocationTexts[static_cast<std::size_t>(location)];
}

struct MissingReference {
    std::string from;       // map-relative path of the file holding the reference
    std::size_t line = 1;   // 1-based
    std::string reference;  // trimmed, separators as written
    MissingLocation location = MissingLocation::Map;
    bool operator==(const MissingReference&) const = default;
};

// A reference that finds its file only when letter case is ignored.
struct CaseMismatch {
    std::string from;
    std::size_t line = 1;
    std::string reference;
    std::string actual;  // the found file's listed path
    bool operator==(const CaseMismatch&) const = default;
};

// Another mod that the map names through "$moddir$".
struct ModDependency {
    std::string name;               // as first written
    std::uint64_t references = 0;   // per occurrence, scripts not counted
    std::optional<bool> installed;  // none when no mods folder is known
    bool operator==(const ModDependency&) const = default;
};

// A file the game reaches that the audit could not look into (an i3d that is missing or not
// readable XML): whatever only it names looks unused.
struct UnfollowedFile {
    std::string path;          // map-relative as on disk, or the reference as written when missing
    std::string reason;        // the reader's message, or that it is missing
    bool lfs_pointer = false;  // it is a Git LFS pointer: the file itself is not there to mend
    bool operator==(const UnfollowedFile&) const = default;
};

struct AuditReport {
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t used_files = 0;
    std::vector<UnusedFile> unused;  // in file-index order
    std::uint64_t unused_bytes = 0;
    std::vector<MissingReference> missing;      // by location, then from, then line
    std::vector<CaseMismatch> case_mismatches;  // in the order found
    std::uint64_t game_refs_checked = 0;
    std::uint64_t game_refs_unchecked = 0;
    bool game_dir_used = false;
    std::vector<ModDependency> mod_dependencies;  // by lower-cased name
    std::vector<UnfollowedFile> unfollowed;       // in the order met; each unused file then carries a hint
    // Files that are Git LFS pointers, not the files (the map copied without its Git LFS files), in
    // file-index order: counted apart, in none of the counts above.
    std::vector<std::string> lfs_pointers;
    std::uint64_t lfs_pointer_bytes = 0;
};

void to_json(nlohmann::ordered_json& json, const UnusedFile& file);
void to_json(nlohmann::ordered_json& json, const MissingReference& missing);
void to_json(nlohmann::ordered_json& json, const CaseMismatch& mismatch);
void to_json(nlohmann::ordered_json& json, const ModDependency& dependency);
void to_json(nlohmann::ordered_json& json, const UnfollowedFile& file);
void to_json(nlohmann::ordered_json& json, const AuditReport& report);

}  // namespace vrn
