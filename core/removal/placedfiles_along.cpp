// Which files of the removed items go, and which stay because the rest of the map still uses
// them; plus the search for removed names that the map's other files still hold.

#include <algorithm>
#include <set>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/removal/placedfiles.hpp"

namespace vrn {

namespace {

// Files whose texts can refer to other files.
constexpr std::string_view referring_extensions[] = {"xml", "i3d", "lua"};
// The root element of a translation file: its texts may well be the removed names.
constexpr std::string_view translation_root = "l10n";

// The lower-cased path of a position, from the index when it holds them.
std::string lower_path(const FileIndex& index, std::size_t pos) {
    if (index.lower.size() == index.files.size()) return index.lower[pos];
    return to_lower_unicode(index.files[pos].path);
}

bool can_refer(std::string_view path) {
    const auto ext = path_extension_lower(path);
    return ext && std::ranges::find(referring_extensions, *ext) != std::end(referring_extensions);
}

// Positions of every file a kept item lists: its exact lower-cased spelling and the file the game
// finds for it (any letter case, other extensions), so no spelling of a kept file is deleted.
std::set<std::size_t> kept_item_positions(std::span<const Item> kept, const FileIndex& index) {
    std::set<std::size_t> out;
    for (const Item& item : kept) {
        for (const std::string& file : item.files) {
            if (auto hit = index.by_lower.find(to_lower_unicode(file)); hit != index.by_lower.end())
                out.insert(hit->second);
            if (auto match = find_listed_file(index, file)) out.insert(match->index);
        }
    }
    return out;
}

// Positions of the removed items' files that no kept item lists.
std::set<std::size_t> removed_positions(std::span<const Item> removed, const std::set<std::size_t>& kept_files,
                                        const FileIndex& index) {
    std::set<std::size_t> out;
    for (const Item& item : removed) {
        for (const std::string& file : item.files) {
            const auto hit = index.by_lower.find(to_lower_unicode(file));
            if (hit != index.by_lower.end() && !kept_files.contains(hit->second)) out.insert(hit->second);
        }
    }
    return out;
}

// The walk over the files that stay: every one is read once, and each removed file it uses
// stays and is walked in turn.
struct KeepWalk {
    const FileIndex& index;
    const GameEnv& env;
    const std::set<std::size_t>& removed;
    FilesAlong& along;
    std::vector<std::size_t> stack;
    std::vector<bool> visited;

    void keep(std::size_t pos, const std::string& user, bool walk_it) {
        if (!removed.contains(pos) || along.kept_by.contains(pos)) return;
        along.kept_by.emplace(pos, user);
        if (walk_it) stack.push_back(pos);
    }

    // The files beside an i3d that carry its name (its .shapes) stay with it.
    void keep_companions(std::size_t i3d, const std::string& user) {
        const std::string lower = lower_path(index, i3d);
        if (!lower.ends_with(".i3d")) return;
        for (std::size_t pos : positions_with_lower_prefix(index, lower + '.')) keep(pos, user, false);
    }

    void keep_referenced(const std::string& path, std::string_view text, bool script) {
        for (const RefCandidate& ref : scan_file_references(text, script)) {
            if (ref.is_prefix) {
                for (std::size_t pos : prefix_family_files(index, ref.value)) keep(pos, path, true);
                continue;
            }
            const RefLookup hit = normalize_reference(index, env, ref.value, path);
            if (hit.kind != RefLookup::Kind::Found) continue;
            keep(hit.index, path, true);
            keep_companions(hit.index, path);
        }
    }
};

std::vector<std::size_t> referring_files_outside(const FileIndex& index, const std::set<std::size_t>& removed) {
    std::vector<std::size_t> out;
    for (std::size_t pos = 0; pos < index.files.size(); ++pos) {
        if (!removed.contains(pos) && can_refer(index.files[pos].path)) out.push_back(pos);
    }
    return out;
}

bool is_translation(std::string_view text, std::string_view path) {
    // Only a text that holds the word can have it as its root's name; the rest need no parse.
    if (text.find(translation_root) == std::string_view::npos) return false;
    auto doc = parse_xml(text, path);
    return doc && doc->root() && doc->root().name() == translation_root;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Calls take(value, in_attribute) for every match of ="([^"]*)"|>([^<]+)< in the text, in the
// order a search from the start finds them (each match consumes its closing '"' or '<').
template <class Take>
void for_each_value(std::string_view text, Take&& take) {
    bool quotes_ahead = true;
    bool brackets_ahead = true;
    std::size_t pos = text.find_first_of("=>");
    while (pos != std::string_view::npos && pos + 1 < text.size()) {
        std::size_t close = std::string_view::npos;
        if (text[pos] == '=' && text[pos + 1] == '"' && quotes_ahead) {
            close = text.find('"', pos + 2);
            quotes_ahead = close != std::string_view::npos;
            if (quotes_ahead) take(text.substr(pos + 2, close - pos - 2), true);
        } else if (text[pos] == '>' && text[pos + 1] != '<' && brackets_ahead) {
            close = text.find('<', pos + 1);
            brackets_ahead = close != std::string_view::npos;
            if (brackets_ahead) take(text.substr(pos + 1, close - pos - 1), false);
        }
        pos = text.find_first_of("=>", close == std::string_view::npos ? pos + 1 : close + 1);
    }
}

// How often each of the names stands in the text: as a token of an attribute value in any
// letter case, or as a token of an element's text exactly as written.
std::map<std::string, std::uint32_t> names_in(std::string_view text, const NameSet& names) {
    std::map<std::string, std::uint32_t> counts;
    for_each_value(text, [&](std::string_view value, bool in_attribute) {
        for_each_space_separated(value, [&](std::string_view token) {
            std::string name = in_attribute ? ascii_upper(token) : std::string(token);
            if (names.contains(name)) ++counts[std::move(name)];
        });
    });
    return counts;
}

void count_still_named(FilesAlong& along, const std::string& path, std::string_view text, const NameSet& names) {
    if (is_translation(text, path)) return;
    for (auto& [name, count] : names_in(text, names)) along.still_named[name].emplace_back(path, count);
}

}  // namespace

FilesAlong files_removed_along(std::span<const Item> removed, std::span<const Item> kept, const FileIndex& index,
                               const GameEnv& env, const std::filesystem::path& mod_dir, const NameSet& names,
                               const TextStore& store) {
    FilesAlong along;
    const std::set<std::size_t> removed_files = removed_positions(removed, kept_item_positions(kept, index), index);
    KeepWalk walk{index,
                  env,
                  removed_files,
                  along,
                  referring_files_outside(index, removed_files),
                  std::vector<bool>(index.files.size(), false)};

    while (!walk.stack.empty()) {
        const std::size_t pos = walk.stack.back();
        walk.stack.pop_back();
        if (walk.visited[pos]) continue;
        walk.visited[pos] = true;
        const std::string& path = index.files[pos].path;
        const std::optional<std::string> text = store.peek(mod_dir, path);
        if (!text) continue;
        // An i3d that stays needs its own companions, whoever else refers to them.
        walk.keep_companions(pos, path);
        const bool script = lower_path(index, pos).ends_with(".lua");
        walk.keep_referenced(path, *text, script);
        if (!names.empty() && !script) count_still_named(along, path, *text, names);
    }

    for (std::size_t pos : removed_files) {
        if (!along.kept_by.contains(pos)) along.deleted.push_back(pos);
    }
    return along;
}

}  // namespace vrn
