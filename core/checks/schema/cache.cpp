// The game's schema folder: a process-wide index of its schema files (the element names each
// declares at its top level, found by a scan of the raw text), the parsed schemas kept while
// their files are unchanged, and the choice of the schema a document is validated against.

#include <algorithm>
#include <mutex>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/schema/detail.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// How long an index is trusted before its files' times are compared again.
constexpr auto kRefreshAfter = std::chrono::seconds(5);
// A candidate schema must know at least 1 in this many of the root's child names.
constexpr std::size_t kNeededShare = 2;

// Shared by the whole process, so lock must be held for each use of folders. Models are handed out
// as shared pointers, so a caller can go on using one after its entry was replaced.
struct SchemaCache {
    std::mutex lock;
    std::map<fs::path, SchemaFolderIndex> folders;  // fs::path compares component by component
};

SchemaCache& schema_cache() {
    static SchemaCache cache;
    return cache;
}

std::optional<SchemaTime> modified_time(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// The file as UTF-8 text without a byte-order mark; none when unreadable or not UTF-8.
std::optional<std::string> read_schema_text(const fs::path& path) {
    auto bytes = read_file(path, ReadKind::Text);
    if (!bytes) return std::nullopt;
    std::string text = std::move(*bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool has_xsd_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // Accepts "Map.XSD" as well as "map.xsd", but not a file called just ".xsd", which has no name
    // before the dot.
    return dot != std::string_view::npos && name != ".xsd" && iequals_ascii(name.substr(dot + 1), "xsd");
}

// ---- The top-level scan ----

// Where a tag's content ends: the first '>' outside quotes, or the end of the text.
std::size_t tag_content_end(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes only the same quote character ends the value, so neither the '>' in
        // name="a>b" nor an apostrophe within double quotes ends the tag.
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return text.size();
}

std::string_view tag_name_of(std::string_view content) {
    for (std::size_t i = 0, len = 0; i < content.size(); i += len) {
        const char32_t cp = decode_utf8(content, i, len);
        if (cp == U'/' || is_white_space(cp)) return content.substr(0, i);
    }
    return content;
}

std::optional<std::string> declared_name(std::string_view content) {
    const auto at = content.find("name=");
    // The size test keeps the read of the opening quote in bounds. In xs:element name="map", name=
    // starts at 11, the quote is at 16 and the value runs from 17 up to the closing quote at 20.
    if (at == std::string_view::npos || at + 5 >= content.size()) return std::nullopt;
    const char quote = content[at + 5];
    if (quote != '"' && quote != '\'') return std::nullopt;
    const auto close = content.find(quote, at + 6);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(content.substr(at + 6, close - (at + 6)));
}

// Skips a comment, CDATA section or processing instruction at `at`; none when there is none.
std::optional<std::size_t> skip_markup(std::string_view text, std::size_t at) {
    constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    for (const auto& [open, close] : kSkipped) {
        if (text.substr(at).starts_with(open)) {
            const auto end = text.find(close, at + open.size());
            // Markup that is never closed takes the rest of the text, which ends the scan.
            return end == std::string_view::npos ? text.size() : end + close.size();
        }
    }
    return std::nullopt;
}

// ---- Choosing a schema ----

struct Ranked {
    std::shared_ptr<const SchemaModel> model;
    std::vector<SchemaFinding> findings;
    int level = 3;
};

// Savegame schemas are never validated against: the chosen route skips them, and the named route
// returns an empty result.
bool is_savegame_schema(std::string_view name) { return to_lower_unicode(name).find("savegame") != std::string::npos; }

// Whether some file's time differs from the index's record of it.
bool index_is_stale(const SchemaFolderIndex& index) {
    return std::ranges::any_of(
        index.files, [](const auto& entry) { return modified_time(entry.second.path) != entry.second.modified; });
}

// The lower-case names of the schema files that declare the root at their top level.
std::vector<std::string> candidate_names(const fs::path& game_dir, std::string_view root_name) {
    SchemaCache& cache = schema_cache();
    const fs::path folder = schema_folder(game_dir);
    // Held over the index build too, so threads do not scan the folder side by side. It must be
    // released before load_schema is called, which takes the same non-recursive mutex; hence
    // copies of the names go back to the caller, not references into the cache.
    const std::lock_guard hold(cache.lock);
    auto found = cache.folders.find(folder);
    if (found == cache.folders.end()) {
        found = cache.folders.emplace(folder, index_schema_folder(folder)).first;
    } else {
        const auto now = std::chrono::system_clock::now();
        if (now - found->second.refreshed_at >= kRefreshAfter) {
            // Set before the comparison, so an unchanged index also waits another five seconds for
            // its next one.
            found->second.refreshed_at = now;
            // A rebuilt index replaces the whole entry, parsed schemas included, so those are
            // parsed again when next asked for.
            if (index_is_stale(found->second)) found->second = index_schema_folder(folder);
        }
    }
    std::vector<std::string> names;
    for (const auto& [key, entry] : found->second.files)
        if (std::ranges::find(entry.top_elements, root_name) != entry.top_elements.end()) names.push_back(key);
    return names;  // the map keeps them in byte order
}

// Counts how many of the document's distinct child names the schema's root type knows. A type open
// to any child knows them all. Names among the script words or the always-known ones count as
// well, so they do not lower a schema's score.
std::size_t score_of(const SchemaModel& model, std::uint32_t type, const std::vector<std::string_view>& child_names,
                     const ScriptWords& words) {
    const ElementType& record = model.element_types[type];
    if (type == kOpenElementType || record.any_children) return child_names.size();
    return static_cast<std::size_t>(std::ranges::count_if(child_names, [&](std::string_view name) {
        return record.children.contains(name) || words.contains(std::string(name)) ||
               std::ranges::find(xsd::kAlwaysKnown, name) != std::end(xsd::kAlwaysKnown);
    }));
}

// Each name counts once however often it repeats, so a hundred entries of one kind do not outweigh
// the rest. The views point into the document, which must outlive them.
std::vector<std::string_view> distinct_child_names(const XmlNode& root) {
    std::vector<std::string_view> names;
    for (const XmlNode child : root.child_elements())
        if (!xsd::element_in_namespace(child) && std::ranges::find(names, child.name()) == names.end())
            names.push_back(child.name());
    return names;
}

// Lower is better. For the file stem "bigmap", a schema "bigmap.xsd" gives 0 and "map.xsd" gives
// 1, as the stem contains it; failing that, a schema named after the root gives 2.
int match_level(std::string_view schema_name, std::string_view stem, std::string_view root_name) {
    std::string base = to_lower_unicode(schema_name);
    while (base.ends_with(".xsd")) base.resize(base.size() - 4);
    const std::string lower_stem = to_lower_unicode(stem);
    if (base == lower_stem) return 0;
    if (lower_stem.find(base) != std::string::npos) return 1;
    if (base == to_lower_unicode(root_name)) return 2;
    return 3;
}

// None means the document names no schema and one may be chosen for it. An empty list is a final
// answer: the named schema is unusable or found nothing wrong, and no other is tried.
std::optional<std::vector<SchemaFinding>> validate_with_named_schema(const fs::path& game_dir, const XmlDocument& doc,
                                                                     std::string_view text, const ScriptWords& words) {
    const XmlNode root = xml_root_element(doc);
    for (const auto& attr : root.attributes()) {
        if (xsd::local_part(attr.name) != "noNamespaceSchemaLocation") continue;
        std::string value(attr.value);
        std::ranges::replace(value, '\\', '/');
        const auto slash = value.rfind('/');
        // Keeps the last part of the path alone: "..\schema\map.xsd" becomes "map.xsd", which
        // load_schema looks up in the game's own folder.
        const std::string file = slash == std::string::npos ? value : value.substr(slash + 1);
        if (file.empty()) return std::nullopt;
        const auto model = load_schema(game_dir, file);
        if (!model || !model->elements.contains(root.name()) || is_savegame_schema(model->name))
            return std::vector<SchemaFinding>{};
        return validate_document(*model, doc, text, words, false);
    }
    return std::nullopt;
}

std::vector<SchemaFinding> validate_with_chosen_schema(const fs::path& game_dir, const XmlDocument& doc,
                                                       std::string_view text, std::string_view stem,
                                                       const ScriptWords& words) {
    const XmlNode root = xml_root_element(doc);
    const std::string_view root_name = root.name();
    const auto child_names = distinct_child_names(root);
    std::vector<std::pair<std::shared_ptr<const SchemaModel>, std::size_t>> candidates;
    for (const auto& name : candidate_names(game_dir, root_name)) {
        if (is_savegame_schema(name)) continue;
        auto model = load_schema(game_dir, name);
        if (!model) continue;
        // The candidate came from a scan of the raw text; the parsed model has the last word on
        // whether the root is declared.
        const auto declared = model->elements.find(root_name);
        if (declared == model->elements.end()) continue;
        const std::size_t score = score_of(*model, declared->second, child_names, words);
        candidates.emplace_back(std::move(model), score);
    }
    if (candidates.empty()) return {};
    const std::size_t best = std::ranges::max(candidates, {}, [](const auto& c) { return c.second; }).second;
    // With five distinct child names, a best score of 2 is refused (4 is below 5) and 3 is enough
    // (6). A root without children passes with 0.
    if (best * kNeededShare < child_names.size()) return {};

    std::optional<Ranked> chosen;
    for (auto& [model, score] : candidates) {
        // Only schemas sharing the best score are validated. Among them the fewest findings win,
        // then the closest name, then the byte order of the schema's name, which settles ties
        // between otherwise equal schemas.
        if (score != best) continue;
        Ranked ranked{model, validate_document(*model, doc, text, words, true),
                      match_level(model->name, stem, root_name)};
        const auto rank = [](const Ranked& r) {
            return std::make_tuple(r.findings.size(), r.level, std::string_view(r.model->name));
        };
        if (!chosen || rank(ranked) < rank(*chosen)) chosen = std::move(ranked);
    }
    // Holds a value here: the best score was taken from the candidates, so at least one of them
    // matched it.
    return std::move(chosen->findings);
}

std::vector<FindingGroup> merge_repeats(std::vector<SchemaFinding> findings) {
    // Sorting first makes each group carry its earliest position: the same text and kind at 40 and
    // 10 becomes one group at 10 with a count of 2.
    std::ranges::stable_sort(findings, {}, &SchemaFinding::pos);
    std::vector<FindingGroup> groups;
    // The keys are views of the texts in findings, so that vector must not change while the map is
    // in use.
    std::map<std::pair<FindingKind, std::string_view>, std::size_t> group_of;
    for (const auto& finding : findings) {
        const auto [at, added] =
            group_of.emplace(std::pair{finding.kind, std::string_view(finding.text)}, groups.size());
        if (added)
            groups.push_back({finding.text, finding.kind, finding.pos, 1});
        else
            ++groups[at->second].count;
    }
    return groups;
}

}  // namespace

fs::path schema_folder(const fs::path& game_dir) { return game_dir / "shared" / "xml" / "schema"; }

std::vector<std::string> scan_top_elements(std::string_view text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    int depth = 0;
    for (;;) {
        const auto lt = text.find('<', pos);
        if (lt == std::string_view::npos) return names;
        if (const auto skipped = skip_markup(text, lt)) {
            pos = *skipped;
            continue;
        }
        const std::size_t end = tag_content_end(text, lt + 1);
        const std::string_view content = text.substr(lt + 1, end - (lt + 1));
        pos = std::min(end + 1, text.size());
        if (content.starts_with('!')) continue;
        if (content.starts_with('/')) {
            --depth;
            continue;
        }
        const bool self_closing = content.ends_with('/');
        // Depth 1 is directly inside the schema root. In a schema whose element "map" holds an
        // element "field", "map" is met at depth 1 and recorded, "field" deeper and passed over.
        // The namespace prefix is ignored.
        if (depth == 1 && xsd::local_part(tag_name_of(content)) == "element")
            if (auto name = declared_name(content)) names.push_back(std::move(*name));
        if (!self_closing) ++depth;
    }
}

SchemaFolderIndex index_schema_folder(const fs::path& folder) {
    SchemaFolderIndex index;
    index.refreshed_at = std::chrono::system_clock::now();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing folder gives an empty index, and an error midway keeps the files listed so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = utf8_lossy(path_utf8(path.filename()));
        if (!has_xsd_extension(name)) continue;
        SchemaFileEntry entry{path, modified_time(path), {}};
        // An unreadable file stays in the index without elements: load_schema still finds it by
        // name, but it is not a candidate for any root.
        if (const auto text = read_schema_text(path)) entry.top_elements = scan_top_elements(*text);
        index.files.insert_or_assign(to_lower_unicode(name), std::move(entry));
    }
    return index;
}

std::shared_ptr<const SchemaModel> load_schema(const fs::path& game_dir, std::string_view file_name) {
    SchemaCache& cache = schema_cache();
    const fs::path folder = schema_folder(game_dir);
    const std::string key = to_lower_unicode(file_name);
    fs::path path;
    std::optional<SchemaTime> time;
    {
        // The lock covers the lookup but not the parsing below, so other threads are not held up
        // by it. Two threads may then parse the same file, and the later result stays in the
        // cache.
        const std::lock_guard hold(cache.lock);
        auto found = cache.folders.find(folder);
        if (found == cache.folders.end()) found = cache.folders.emplace(folder, index_schema_folder(folder)).first;
        const auto entry = found->second.files.find(key);
        if (entry == found->second.files.end()) return nullptr;
        path = entry->second.path;
        // Taken before the file is read: if it changes in between, the stored time is the older
        // one and the next call parses again.
        time = modified_time(path);
        if (const auto parsed = found->second.parsed.find(key);
            parsed != found->second.parsed.end() && parsed->second.modified == time)
            return parsed->second.model;
    }
    std::shared_ptr<const SchemaModel> model;
    if (const auto text = read_schema_text(path))
        if (auto built = build_schema_model(*text, utf8_lossy(path_utf8(path.filename()))))
            model = std::make_shared<const SchemaModel>(std::move(*built));
    const std::lock_guard hold(cache.lock);
    // A null model is stored too, so a schema that cannot be built is not parsed again on every
    // call.
    if (const auto found = cache.folders.find(folder); found != cache.folders.end())
        found->second.parsed.insert_or_assign(key, ParsedSchema{time, model});
    return model;
}

std::vector<LocatedFinding> check_document_schema(const fs::path& game_dir, const XmlDocument& doc,
                                                  std::string_view text, std::string_view file_stem,
                                                  const ScriptWords& words) {
    const XmlNode root = xml_root_element(doc);
    if (!root || xsd::element_in_namespace(root)) return {};
    // A schema named by the document goes first; the choice by root and children runs only when it
    // names none. Repeats are merged before they are located, so each group is located once.
    auto findings = validate_with_named_schema(game_dir, doc, text, words);
    if (!findings) findings = validate_with_chosen_schema(game_dir, doc, text, file_stem, words);
    return locate_findings(merge_repeats(std::move(*findings)), text);
}

}  // namespace vrn
