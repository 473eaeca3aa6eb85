/*
 * Keeps the run's texts in one document cache, through which reads, replacements and the list of
 * changes all pass.
 */
#include "core/removal/textstore.hpp"

#include "core/mods/mods.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

Result<std::string> TextStore::text(const std::filesystem::path& path) { return doc_text(cache_, path); }

void TextStore::put(const std::filesystem::path& path, std::string text) { put_doc(cache_, path, std::move(text)); }

std::vector<std::pair<std::filesystem::path, std::string>> TextStore::changed() const {
    std::vector<std::pair<std::filesystem::path, std::string>> out;
    // `at` throws for a path without a held text, so the listed paths must be keys of `texts`.
    for (const std::filesystem::path& path : changed_documents(cache_)) out.emplace_back(path, cache_.texts.at(path));
    return out;
}

std::optional<std::string> TextStore::peek(const std::filesystem::path& mod_dir, std::string_view rel_path) const {
    const std::filesystem::path path = mod_dir / utf8_path(rel_path);
    // A held text wins over the disk, so callers see edits not yet written.
    if (auto held = cache_.texts.find(path); held != cache_.texts.end()) return held->second;
    auto read = read_edit_text(path);
    if (!read) return std::nullopt;
    return std::move(read->text);
}

}  // namespace vrn
