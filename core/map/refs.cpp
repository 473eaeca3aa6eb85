/*
 * Turns the text of a reference into either a path on disk or a position in the map's file index.
 * Both routes first turn backslashes into '/', then test the "$" prefixes, and only treat what is
 * left as a plain path. The disk route joins the text below a root folder and respells the result
 * as the files there are spelled. The index route collapses the text and looks it up in the list,
 * without touching the disk itself. Neither route keeps state between calls, and failures come
 * back as result kinds.
 */
#include "core/map/refs.hpp"

#include <algorithm>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDataPrefix = "$data/";
constexpr std::string_view kMapDir = "$mapdir$";
constexpr std::string_view kModDir = "$moddir$";

// "$moddir$" followed by slashes, the mod's name, '/', the path inside the mod.
struct ModDirRef {
    std::string_view name;
    std::string_view path;
    std::string_view name_and_path;
};

// The three views point into the caller's text, so that text must outlive the result.
// "/Pack/trees/a.i3d" gives name "Pack" and path "trees/a.i3d"; without a slash the whole text is
// the name and the path stays empty.
ModDirRef split_mod_dir(std::string_view after_prefix) {
    ModDirRef ref;
    ref.name_and_path = drop_leading_slashes(after_prefix);
    auto slash = ref.name_and_path.find('/');
    ref.name = ref.name_and_path.substr(0, slash);
    ref.path = slash == std::string_view::npos ? std::string_view{} : ref.name_and_path.substr(slash + 1);
    return ref;
}

RefLookup lookup_collapsed(const FileIndex& index, std::string_view text) {
    auto collapsed = collapse_dot_segments(text);
    if (!collapsed) return RefLookup::not_found();
    if (auto hit = find_listed_file_owned(index, std::move(*collapsed)))
        return RefLookup::found(hit->index, hit->exact);
    return RefLookup::not_found();
}

}  // namespace

RefTarget join_reference_path(const fs::path& folder, std::string_view text) {
    auto joined = join_below_root(folder, text);
    if (!joined) return RefTarget::unresolved();
    return RefTarget::mod(std::move(*joined));
}

namespace {

// The target's file spelled as it stands on disk: the game runs on Windows, where a reference
// finds its file whatever the letter case of either.
RefTarget as_found(const fs::path& folder, RefTarget target) {
    if (target.kind != RefTarget::Kind::Unresolved) {
        // `folder` must be the root the target was joined to, since only the part below it is
        // respelled.
        target.path = path_as_found(folder, path_display(target.path.lexically_relative(folder)));
    }
    return target;
}

}  // namespace

RefTarget resolve_reference(const fs::path& map_dir, const GameEnv& env, std::string_view reference) {
    std::string_view trimmed = trim_white_space(reference);
    if (trimmed.empty()) return RefTarget::unresolved();
    std::string text = to_forward_slashes(trimmed);
    // `ref` and the views cut from it point into `text`, which therefore has to stay alive and
    // unchanged until the return.
    std::string_view ref = text;

    if (ref.starts_with(kDataPrefix)) {
        if (!env.game_dir) return RefTarget::unresolved();
        std::string_view rest = ref.substr(kDataPrefix.size());
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.empty()) return RefTarget::unresolved();
        fs::path data = *env.game_dir / "data";
        std::error_code ec;
        // The first part must be a directory, so "$data/a.xml", which names a file directly in the
        // data folder, stays unresolved. The error code overload reports a failed check as false
        // instead of throwing.
        if (!fs::is_directory(path_as_found(data, first), ec)) return RefTarget::unresolved();
        auto joined = game_data_ref_path(*env.game_dir, rest);
        if (!joined) return RefTarget::unresolved();
        return as_found(data, RefTarget::game(std::move(*joined)));
    }
    if (ref.starts_with(kMapDir)) {
        return as_found(map_dir, join_reference_path(map_dir, drop_leading_slashes(ref.substr(kMapDir.size()))));
    }
    if (ref.starts_with(kModDir)) {
        ModDirRef mod = split_mod_dir(ref.substr(kModDir.size()));
        if (!iequals_ascii(mod.name, env.mod_name)) return RefTarget::unresolved();
        return as_found(map_dir, join_reference_path(map_dir, mod.path));
    }
    // Has to follow the three known prefixes; it catches any other "$" text, including "$data"
    // without its slash.
    if (ref.starts_with('$')) return RefTarget::unresolved();
    if (ref.find("://") != std::string_view::npos || ref.starts_with("//") || contains_colon(ref)) {
        return RefTarget::unresolved();
    }
    return as_found(map_dir, join_reference_path(map_dir, ref));
}

RefLookup normalize_reference(const FileIndex& index, const GameEnv& env, std::string_view reference,
                              std::string_view from) {
    std::string text = to_forward_slashes(reference);
    std::string_view ref = text;

    // Reported as a game file without checking that it exists, unlike resolve_reference.
    if (ref.starts_with(kDataPrefix)) return RefLookup::game_file(std::string(ref.substr(kDataPrefix.size())));
    if (ref.starts_with(kMapDir)) return lookup_collapsed(index, ref.substr(kMapDir.size()));
    if (ref.starts_with(kModDir)) {
        ModDirRef mod = split_mod_dir(ref.substr(kModDir.size()));
        if (iequals_ascii(mod.name, env.mod_name)) return lookup_collapsed(index, mod.path);
        // A folder of the map may carry another mod's name.
        RefLookup own = lookup_collapsed(index, mod.name_and_path);
        // Only a hit counts here; a miss is reported as the other mod's file, not as NotFound.
        if (own.kind == RefLookup::Kind::Found) return own;
        return RefLookup::other_mod(std::string(mod.name), std::string(mod.path));
    }
    if (ref.starts_with('$') || ref.find("://") != std::string_view::npos) return RefLookup::ignored();

    std::string beside;
    std::string_view folder = parent_path_part(from);
    beside.reserve(folder.size() + 1 + ref.size());
    beside += folder;
    beside += '/';
    beside += ref;
    bool tried = false;
    // The folder of `from` wins over the map's root: "config/a.xml" in "maps/map.xml" tries
    // "maps/config/a.xml" first, then "config/a.xml".
    for (std::string_view reading : {std::string_view(beside), ref}) {
        auto collapsed = collapse_dot_segments(reading);
        if (!collapsed) continue;
        tried = true;
        if (auto hit = find_listed_file_owned(index, std::move(*collapsed)))
            return RefLookup::found(hit->index, hit->exact);
    }
    // Tested after the lookups, so a file listed in the map's own "data" folder takes precedence
    // over the game's.
    if (ref.starts_with("data/")) return RefLookup::game_file(std::string(ref.substr(5)));
    // NotFound means at least one reading was a usable path that is not listed; Ignored means
    // neither could be collapsed.
    return tried ? RefLookup::not_found() : RefLookup::ignored();
}

std::string_view parent_path_part(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view last_path_part(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vrn
