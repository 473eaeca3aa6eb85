/*
 * Keeps one process-wide record of the held data folder, its path and its identity, and measures
 * or clears the stored parts below a given folder. Both the refusal text and the yes/no guard ask
 * the disk afresh whether the recorded path still leads to the recorded identity. The file
 * operations table consults that guard before it changes a path, so deletions made here through
 * file_ops() pass it too. Measuring goes to the platform layer directly and never consults the
 * record.
 */
#include "core/base/datadir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "platform/folders.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_removed = "Some data could not be removed (is a file still open?):";
    // The placeholder is the data folder's path.
    std::string_view moved =
        "The data folder {} was moved or deleted while VRN Map Manager ran. Nothing was changed, and nothing "
        "will be until the program is ended and started again.";
} datadir_texts;

// The mutex covers path and identity as a pair; the identity means something only while `dir` is
// set.
struct HeldDataFolder {
    std::mutex mutex;
    std::optional<fs::path> dir;  // lexically normal
    platform::FileIdentity identity;
};

HeldDataFolder& held_data_folder() {
    static HeldDataFolder held;
    return held;
}

// The held folder's path, when there is one and its path leads elsewhere now.
std::optional<fs::path> moved_data_folder() {
    HeldDataFolder& held = held_data_folder();
    const std::lock_guard guard(held.mutex);
    if (!held.dir) return std::nullopt;
    platform::FileIdentity now;
    // A lookup that fails (folder gone) and one that finds another identity both count as moved.
    if (!platform::file_identity(*held.dir, now) && now == held.identity) return std::nullopt;
    return *held.dir;
}

// Compares whole components, so with dir "/u/data" the path "/u/data/x/../y" is inside, but
// "/u/data2" is not. `dir` must already be normal, as only `path` is normalised here. The folder
// itself counts as inside.
bool lies_inside(const fs::path& path, const fs::path& dir) {
    const fs::path normal = path.lexically_normal();
    auto at = normal.begin();
    for (auto part = dir.begin(); part != dir.end(); ++part, ++at) {
        // "/u/data/" iterates with an empty last part, which would match no real name. This test
        // also comes before `at` is read, since `at` may be at its end here.
        if (part->empty() && std::next(part) == dir.end()) return true;  // a trailing separator
        if (at == normal.end() || *at != *part) return false;
    }
    return true;
}

}  // namespace

Result<fs::path> app_data_dir() {
    auto base = platform::local_data_dir();
    if (!base) return fail_msg(std::move(base.error()));
    return *base / utf8_path(platform::app_identifier);
}

void hold_data_folder(const fs::path& dir, const platform::FileIdentity& identity) {
    HeldDataFolder& held = held_data_folder();
    const std::lock_guard guard(held.mutex);
    held.dir = dir.lexically_normal();
    held.identity = identity;
}

void forget_held_data_folder() {
    HeldDataFolder& held = held_data_folder();
    const std::lock_guard guard(held.mutex);
    // The identity may stay stale, since it is not read without a path.
    held.dir.reset();
}

Status check_data_folder() {
    if (const auto moved = moved_data_folder()) return fail_msg(fmt::format(datadir_texts.moved, path_shown(*moved)));
    return {};
}

bool outside_held_data_folder(const fs::path& path) {
    std::optional<fs::path> dir;
    {
        // The lock ends with this block because moved_data_folder() takes the same non-recursive
        // mutex; holding it across that call would deadlock.
        HeldDataFolder& held = held_data_folder();
        const std::lock_guard guard(held.mutex);
        dir = held.dir;
    }
    // The textual test runs first, so paths elsewhere cost no disk access.
    return dir && lies_inside(path, *dir) && moved_data_folder();
}

Result<fs::path> library_root_dir() {
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    return *data / "foliage";
}

DirUsage dir_usage(const fs::path& path) {
    DirUsage usage;
    // Folders still to list; an explicit stack keeps deep trees off the call stack.
    std::vector<fs::path> pending;
    auto measure = [&](const fs::path& entry) {
        const auto info = platform::entry_info(entry);
        if (!info) return;
        // Not descending into links also keeps a link to a parent folder from looping forever.
        if (info->is_dir && !info->is_link) {
            pending.push_back(entry);
        } else {
            usage.files += 1;
            usage.bytes += info->size;
        }
    };
    measure(path);
    while (!pending.empty()) {
        // Moved out before the pop, because measure() pushes onto the same vector during the
        // listing.
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // An error midway ends this folder's listing only; entries already counted stay counted.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) measure(it->path());
    }
    return usage;
}

std::vector<StoragePart> storage_info(const fs::path& data_dir) {
    std::vector<StoragePart> parts;
    parts.reserve(storage_parts.size());
    for (const StoragePartDef& def : storage_parts) {
        StoragePart part{std::string(def.id), 0, 0};
        for (std::string_view entry : def.entries) {
            const DirUsage usage = dir_usage(data_dir / utf8_path(entry));
            part.files += usage.files;
            part.bytes += usage.bytes;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

Result<std::vector<StoragePart>> storage_reset(const fs::path& data_dir, std::span<const std::string> parts) {
    std::vector<std::string> failures;
    for (const StoragePartDef& def : storage_parts) {
        // Walking the table rather than the request means an id given twice is still handled once.
        if (std::find(parts.begin(), parts.end(), def.id) == parts.end()) continue;
        for (std::string_view name : def.entries) {
            const fs::path entry = data_dir / utf8_path(name);
            const auto info = platform::entry_info(entry);
            // An absent entry is no failure, so clearing an already empty part succeeds.
            if (!info) continue;
            const FileOps& ops = file_ops();
            // A link to a folder goes to the plain remove, which takes the link itself.
            const std::error_code ec = info->is_dir && !info->is_link ? ops.remove_all(entry) : ops.remove(entry);
            if (ec) failures.push_back(io_error(entry, ec).message());
        }
    }
    if (!failures.empty()) {
        std::string text(datadir_texts.not_removed);
        for (const std::string& line : failures) text += "\n" + line;
        return fail_msg(std::move(text));
    }
    return storage_info(data_dir);
}

}  // namespace vrn
