#include "core/content/packs/folders.hpp"

#include <algorithm>
#include <optional>
#include <vector>
#include <utility>
#include <system_error>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "core/content/packs/store.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view outside_files = "The library entry names a file outside its files folder: \"{}\".";
} packfolders_texts;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Absolute on either platform: a leading separator (also a UNC name), or a drive letter, with or
// without a separator after it.
bool is_absolute_text(std::string_view slashed) {
    if (slashed.starts_with('/')) return true;
    return slashed.size() >= 2 && is_ascii_letter(slashed[0]) && slashed[1] == ':';
}

// Every folder a delete renamed aside and could not remove.
void clear_deleting_leftovers(const fs::path& library_root) {
    std::vector<fs::path> leftovers;
    std::error_code ec;
    fs::directory_iterator it(library_root, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (path_display(it->path().filename()).ends_with(pack_deleting_suffix)) leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers) (void)file_ops().remove_all(leftover);
}

}  // namespace

fs::path pack_dir(const fs::path& library_root, std::string_view id) { return library_root / utf8_path(id); }

fs::path pack_saving_dir(const fs::path& library_root, std::string_view id) {
    return library_root / utf8_path(std::string(id) + std::string(pack_saving_suffix));
}

fs::path pack_replaced_dir(const fs::path& library_root, std::string_view id) {
    return library_root / utf8_path(std::string(id) + std::string(pack_replaced_suffix));
}

fs::path pack_deleting_dir(const fs::path& library_root, std::string_view id) {
    return library_root / utf8_path(std::string(id) + std::string(pack_deleting_suffix));
}

Result<std::string> checked_stored_path(std::string_view stored) {
    std::string slashed(stored);
    std::ranges::replace(slashed, '\\', '/');
    std::optional<std::string> collapsed;
    if (!is_absolute_text(slashed)) collapsed = collapse_dot_segments(slashed);
    if (!collapsed || collapsed->empty()) return fail_msg(fmt::format(packfolders_texts.outside_files, stored));
    return std::move(*collapsed);
}

Result<fs::path> stored_file_path(const fs::path& pack_folder, std::string_view stored) {
    auto checked = checked_stored_path(stored);
    if (!checked) return fail(std::move(checked.error()));
    const fs::path files = pack_folder / utf8_path(pack_files_folder);
    fs::path path = files / utf8_path(*checked);
    // A link inside the pack is not followed out of it.
    if (!path_inside_folder(files, path)) return fail_msg(fmt::format(packfolders_texts.outside_files, stored));
    return path;
}

Result<fs::path> pack_file_path(const fs::path& library_root, std::string_view id, std::string_view stored) {
    return stored_file_path(pack_dir(library_root, id), stored);
}

Status delete_pack(const fs::path& library_root, std::string_view id) {
    auto pack = load_pack(library_root, id);
    const fs::path folder = pack_dir(library_root, id);
    if (!pack && !(is_valid_pack_id(id) && holds_pack_json(folder))) return fail(std::move(pack.error()));
    clear_deleting_leftovers(library_root);
    const fs::path aside = pack_deleting_dir(library_root, id);
    if (std::error_code ec = file_ops().rename(folder, aside)) return fail(io_error(folder, ec));
    // The pack has left the library; what stays behind here goes with the next call.
    (void)file_ops().remove_all(aside);
    // Left only by a save that was cut off; a later save would otherwise bring the old pack back.
    (void)file_ops().remove_all(pack_replaced_dir(library_root, id));
    (void)file_ops().remove_all(pack_saving_dir(library_root, id));
    return {};
}

}  // namespace vrn
