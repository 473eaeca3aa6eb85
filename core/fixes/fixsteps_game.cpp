// The game's own files: the index of the game's "data" folder by file name, the file a broken
// reference most likely means, and the game's file at a data-relative path.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Lower-cased file name -> every file of that name below "data", in the order the walk met them.
using GameDataIndex = std::unordered_map<std::string, std::vector<std::string>>;

// Walks the "data" folder and files each path under its lower-cased name, keeping the path's own
// case. A missing folder gives an empty index, and an error during the walk ends it with what was
// found so far; neither is reported to the caller.
std::shared_ptr<const GameDataIndex> build_game_data_index(const fs::path& game_dir) {
    auto index = std::make_shared<GameDataIndex>();
    const fs::path data = game_dir / "data";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // Symbolic links are passed over, even those that point to regular files.
        if (it->is_symlink(kind_ec) || !it->is_regular_file(kind_ec)) continue;
        std::string rel = rel_path(data, it->path());
        // A copy of its own, because the path it is taken from is moved into the index on the next
        // line.
        std::string name(last_path_part(rel));
        (*index)[to_lower_unicode(name)].push_back(std::move(rel));
    }
    return index;
}

// Built once per game folder and kept for the whole run; the lock is never held during a walk.
std::shared_ptr<const GameDataIndex> game_data_index(const fs::path& game_dir) {
    // An index is not refreshed once stored, so files added to the game folder later stay unknown
    // until the program restarts.
    static std::mutex mutex;
    static std::map<fs::path, std::shared_ptr<const GameDataIndex>> cache;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = cache.find(game_dir); found != cache.end()) return found->second;
    }
    // Two threads that miss at the same time both build an index, and the later one replaces the
    // earlier. The shared pointer keeps the replaced index alive for whoever still uses it.
    auto built = build_game_data_index(game_dir);
    const std::lock_guard lock(mutex);
    cache[game_dir] = built;
    return built;
}

// Returns at least one part, even for empty text, which lets callers use back() and size() - 1
// without a check. Empty parts are kept: "a//b" gives "a", "" and "b".
std::vector<std::string> split_at_slash(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        parts.emplace_back(
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// 1, plus the folders the two paths share counted from the file name outward.
std::size_t folder_agreement(const std::vector<std::string>& reference, const std::vector<std::string>& candidate) {
    // The names themselves are not compared, as a candidate may match through an alternative name.
    // For "maps/textures/grass.dds" against "shared/textures/grass.dds" the score is 2: 1 to start
    // with and 1 for "textures"; "maps" and "shared" differ and end the count.
    std::size_t score = 1;
    std::size_t r = reference.size() - 1;
    std::size_t c = candidate.size() - 1;
    while (r > 0 && c > 0 && reference[r - 1] == candidate[c - 1]) {
        ++score;
        --r;
        --c;
    }
    return score;
}

// Keeps the paths that share the highest score so far. A better score discards the earlier paths,
// an equal one adds to them, so more than one path at the end means a tie. A path offered twice is
// kept once and does not tie with itself.
struct BestGameFiles {
    std::size_t score = 0;
    std::vector<std::string> paths;

    void offer(const std::string& path, std::size_t candidate_score) {
        if (candidate_score < score || std::ranges::find(paths, path) != paths.end()) return;
        if (candidate_score > score) paths.clear();
        score = candidate_score;
        paths.push_back(path);
    }
};

}  // namespace

std::optional<std::string> resolve_broken_reference(const fs::path& game_dir, std::string_view reference) {
    // Taken from the reference as written, since the segments below are lower-cased and the answer
    // may need the original case.
    const std::string_view written_name = last_path_part(reference);
    const auto segments = split_at_slash(to_lower_unicode(reference));
    const auto index = game_data_index(game_dir);
    BestGameFiles best;
    for (const std::string& name : file_variants(segments.back())) {
        const auto listed = index->find(name);
        if (listed == index->end()) continue;
        for (const std::string& path : listed->second)
            best.offer(path, folder_agreement(segments, split_at_slash(to_lower_unicode(path))));
    }
    // Covers both no candidate and a tie; guessing between equal fits could point the map at the
    // wrong file.
    if (best.paths.size() != 1) return std::nullopt;
    const std::string& path = best.paths.front();
    // When the match came through another name, only the folder is taken from the game's path: if
    // "shared/foo.dds" stands in for "x/foo.png", the answer is "shared/foo.png".
    if (iequals_ascii(last_path_part(path), written_name)) return path;
    return std::string(path.substr(0, path.size() - last_path_part(path).size())) + std::string(written_name);
}

std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
    // Decoded first so that a letter of several bytes counts as one character, not as several
    // edits.
    std::u32string a, b;
    for (std::size_t i = 0, len = 0; i < a_text.size(); i += len) a += decode_utf8(a_text, i, len);
    for (std::size_t i = 0, len = 0; i < b_text.size(); i += len) b += decode_utf8(b_text, i, len);
    const std::size_t columns = b.size() + 1;
    // Cell (i, j) holds the distance between the first i characters of one text and the first j of
    // the other. The whole table is kept because a swap looks two rows back.
    std::vector<std::size_t> table((a.size() + 1) * columns);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * columns + j]; };
    for (std::size_t j = 0; j <= b.size(); ++j) cell(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cell(i, 0) = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t best = std::min({cell(i - 1, j) + 1, cell(i, j - 1) + 1, cell(i - 1, j - 1) + cost});
            // Two neighbouring characters in reverse order cost one edit: for "ab" and "ba" cell
            // (2, 2) becomes cell (0, 0) + 1 = 1, where substitutions alone would give 2.
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, cell(i - 2, j - 2) + 1);
            cell(i, j) = best;
        }
    }
    return cell(a.size(), b.size());
}

std::optional<GameDataFile> game_data_file(const std::optional<fs::path>& game_dir, std::string_view rel) {
    if (!game_dir) return std::nullopt;
    std::string slashed(rel);
    std::ranges::replace(slashed, '\\', '/');
    // A path that climbs out of the data folder names no file of the game.
    const auto collapsed = collapse_dot_segments(slashed);
    // An empty result would name the "data" folder itself, so it is refused along with paths that
    // climb out.
    if (!collapsed || collapsed->empty()) return std::nullopt;
    const fs::path data = *game_dir / "data";
    // The first variant that exists on disk wins, so the order file_variants returns is the order
    // of preference.
    for (std::string& variant : file_variants(*collapsed)) {
        const fs::path full = data / utf8_path(variant);
        if (path_is_regular_file(full)) return GameDataFile{full, std::move(variant)};
    }
    return std::nullopt;
}

}  // namespace vrn
