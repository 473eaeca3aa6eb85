#pragma once
// The data folder where the application keeps everything it stores for the user, the content
// library's root inside it, and the measurable, clearable parts of what is stored there.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "platform/files.hpp"

namespace vrn {

// The data folder: the user's local application-data folder joined with the application
// identifier. Resolving it creates nothing; each writer creates what it writes. The folder comes
// from the environment (there is no application object to ask), so tests point LOCALAPPDATA at a
// temporary folder. Fails with a plain message when no local application-data folder is known.
Result<std::filesystem::path> app_data_dir();

// The data folder this program holds for as long as it runs (its instance lock is in it), known by
// the folder's identity: when the folder is renamed or deleted while the program runs, and maybe a
// new one made at its path by a later start, the path no longer leads to the folder held, and the
// program changes nothing more there. Set once at start; nothing is held in tests and tools.
void hold_data_folder(const std::filesystem::path& dir, const platform::FileIdentity& identity);
// Tests only: holds no data folder any more.
void forget_held_data_folder();

// Passes when no data folder is held or its path still leads to the folder held; otherwise fails
// with the text that the data folder was moved, for refusing a change.
Status check_data_folder();

// Whether a write at the path would land in a data folder that is no longer the one held: the path
// lies inside the held data folder's path and that path leads elsewhere (or nowhere).
bool outside_held_data_folder(const std::filesystem::path& path);

// The content library's root, "foliage" in the data folder; not created.
Result<std::filesystem::path> library_root_dir();

// One kind of stored data: entries directly inside the data folder, each a file or a folder and
// each possibly absent.
struct StoragePartDef {
    std::string_view id;
    std::span<const std::string_view> entries;
};

namespace storage_entries {
inline constexpr std::string_view caches[] = {"work", "exports", "editor", "import-tmp", "farmmap"};
inline constexpr std::string_view tests[] = {"testrunner"};
inline constexpr std::string_view backups[] = {"backups"};
inline constexpr std::string_view content[] = {"foliage"};
inline constexpr std::string_view maps[] = {"library.json"};
inline constexpr std::string_view settings[] = {"settings.json", "update-notified.txt"};
}  // namespace storage_entries

// The six kinds, in the order they are measured and shown. Entries of the data folder that no
// row names (job logs, scratch folders) are neither measured nor deleted.
inline constexpr std::array<StoragePartDef, 6> storage_parts{{
    {"caches", storage_entries::caches},
    {"tests", storage_entries::tests},
    {"backups", storage_entries::backups},
    {"content", storage_entries::content},
    {"maps", storage_entries::maps},
    {"settings", storage_entries::settings},
}};

// One measured kind.
struct StoragePart {
    std::string id;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;

    bool operator==(const StoragePart&) const = default;
};

struct DirUsage {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Files below the entry and the sum of their lengths. A link (also one to a folder) counts as one
// file of its own size and is not followed; a folder itself counts no file; whatever cannot be
// examined or listed counts as nothing. Never fails.
DirUsage dir_usage(const std::filesystem::path& path);

// The six parts of the data folder measured, in table order; a missing folder measures zero.
std::vector<StoragePart> storage_info(const std::filesystem::path& data_dir);

// Deletes the entries of every part whose id is requested (exact, case-sensitive; unknown ids
// ignored), then measures. Links are removed, never what they point to. A failed deletion does
// not stop the others: all failures are reported together in one message, and what was deleted
// stays deleted. The caller holds the work lock.
Result<std::vector<StoragePart>> storage_reset(const std::filesystem::path& data_dir,
                                               std::span<const std::string> parts);

}  // namespace vrn
