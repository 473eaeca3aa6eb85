/*
 * Ties a pack id to a folder under the library root, reads and writes the "pack.json" there, and
 * turns map names into ids. Loading and saving both test the id before they touch the disk,
 * because the id is joined to the root as a folder name. Nothing is kept between calls, and
 * failures come back as results.
 */
#include "core/content/packs/store.hpp"

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/json.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view invalid_id = "Invalid library entry.";
    std::string_view gone = "That library entry no longer exists.";
    std::string_view damaged = "{}: {}";
    std::string_view no_usable_name =
        "The name \"{}\" has no letters or digits to name a library entry; rename the map's file or folder first.";
} packstore_texts;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool is_valid_pack_id(std::string_view id) {
    // Every byte of those three characters is ASCII, so a byte test sees exactly the characters.
    return !id.empty() && id.find_first_of("\\/.") == std::string_view::npos;
}

// The link itself is examined, not its target, so a "pack.json" link that points nowhere still
// marks the folder as a pack.
bool holds_pack_json(const std::filesystem::path& folder) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / utf8_path(pack_json_name), ec));
}

Result<Pack> load_pack(const std::filesystem::path& root, std::string_view id) {
    if (!is_valid_pack_id(id)) return fail_msg(std::string(packstore_texts.invalid_id));
    const std::filesystem::path file = root / utf8_path(id) / utf8_path(pack_json_name);
    auto bytes = read_file(file, ReadKind::Text);
    if (!bytes) return fail_msg(std::string(packstore_texts.gone));
    auto pack = deserialize_pack(*bytes);
    if (!pack) return fail_msg(fmt::format(packstore_texts.damaged, path_display(file), pack.error().message()));
    pack->id = std::string(id);
    return pack;
}

Status save_pack_json(const std::filesystem::path& root, const Pack& pack) {
    if (!is_valid_pack_id(pack.id)) return fail_msg(std::string(packstore_texts.invalid_id));
    const std::filesystem::path folder = root / utf8_path(pack.id);
    if (std::error_code ec = file_ops().create_directories(folder)) return fail(io_error(folder, ec));
    const std::filesystem::path file = folder / utf8_path(pack_json_name);
    if (std::error_code ec = file_ops().write_file(file, serialize_pack(pack))) return fail(io_error(file, ec));
    return {};
}

std::string sanitize_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        std::size_t len = 1;
        // `len` receives the byte length of the character at `pos`, so a multi-byte character
        // yields one '_' rather than one per byte: "(Größe)" becomes "_Gr__e_" here and "Gr__e"
        // after the trim below.
        decode_utf8(name, pos, len);
        out += (len == 1 && is_name_char(name[pos])) ? name[pos] : '_';
        pos += len;
    }
    const std::size_t first = out.find_first_not_of('_');
    // Nothing but '_' is left, which pack_id_for_name reports as an unusable name.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

// An id made here passes is_valid_pack_id, since only letters, digits, '-' and '_' remain.
// Different names can share an id: "a b" and "a.b" both give "a_b".
Result<std::string> pack_id_for_name(std::string_view name) {
    std::string id = sanitize_name(name);
    if (id.empty()) return fail_msg(fmt::format(packstore_texts.no_usable_name, name));
    return id;
}

}  // namespace vrn
