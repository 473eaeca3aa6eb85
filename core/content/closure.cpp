// The file closure of an item: breadth-first over references from its start files. What a file
// refers to is read once per scan and kept in the context, because many items share the same
// large scenes and textures.

#include <algorithm>
#include <unordered_set>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scancontext.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"

namespace vrn {

namespace {

// The companions of an i3d (its shapes file and the like: every listed file whose lower-cased
// path begins with the i3d's and a dot), then what the file's text refers to.
FileRefs read_file_refs(const ScanContext& ctx, std::size_t pos, std::string_view ext) {
    FileRefs refs;
    const std::string& path = ctx.index.files[pos].path;
    if (ext == "i3d") {
        const std::string prefix = (pos < ctx.index.lower.size() ? ctx.index.lower[pos] : to_lower_unicode(path)) + '.';
        refs.files = positions_with_lower_prefix(ctx.index, prefix);
    }
    auto text = read_text(ctx.map_dir / path);
    if (!text) return refs;
    for (const RefCandidate& cand : scan_file_references(*text, false)) {
        if (cand.is_prefix) continue;
        RefLookup hit = normalize_reference(ctx.index, ctx.env, cand.value, path);
        if (hit.kind == RefLookup::Kind::Found) {
            refs.files.push_back(hit.index);
        } else if (hit.kind == RefLookup::Kind::OtherMod) {
            refs.mods.push_back(std::move(hit.name));
        }
    }
    return refs;
}

const FileRefs& file_refs(ScanContext& ctx, std::size_t pos, std::string_view ext) {
    if (ctx.refs_memo.size() != ctx.index.files.size()) ctx.refs_memo.resize(ctx.index.files.size());
    std::optional<FileRefs>& memo = ctx.refs_memo[pos];
    if (!memo) memo = read_file_refs(ctx, pos, ext);
    return *memo;
}

}  // namespace

FileClosure collect_item_files(ScanContext& ctx, const std::vector<std::size_t>& start) {
    FileClosure closure;
    std::unordered_set<std::size_t> visited;
    std::vector<std::size_t> queue(start.begin(), start.end());
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t pos = queue[head];
        if (pos >= ctx.index.files.size() || ctx.owned_files.contains(pos) || !visited.insert(pos).second) continue;
        closure.files.push_back(pos);
        const std::string ext = path_extension_lower(ctx.index.files[pos].path).value_or("");
        if (ext == "lua") {
            closure.scripts = true;
            continue;
        }
        if (ext != "xml" && ext != "i3d") continue;
        const FileRefs& refs = file_refs(ctx, pos, ext);
        queue.insert(queue.end(), refs.files.begin(), refs.files.end());
        closure.mods.insert(refs.mods.begin(), refs.mods.end());
    }
    std::ranges::sort(closure.files);
    return closure;
}

}  // namespace vrn
