/*
 * Makes the last changes to the item list, in an order that matters. finish_items first collects
 * every key, then trims each item's links, gathers the text names it uses and only after that
 * resolves its title. Crop titles are filled in at the end, when the fill items' titles are
 * already resolved. FileNames remembers the names found in each XML file across the items.
 */
#include "core/content/scan/itemtexts.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace {

const RE2& text_reference_pattern() {
    // RE2 objects are thread-safe, but each worker keeps its own so that no two threads share
    // the pattern's lazily built automata.
    thread_local const RE2* pattern = nullptr;
    // At least one character must follow the prefix, so a bare "$l10n_" is no reference; the
    // prefix itself is matched with its case.
    return thread_object(pattern, [] { return RE2(R"(\$l10n_[A-Za-z0-9_]+)"); });
}

// The names an item's XML files use, by path: items of one map often share their XML files,
// and each file's names are the same for every item that lists it.
class FileNames {
public:
    explicit FileNames(const std::filesystem::path& map_dir) : map_dir_(map_dir) {}

    void add_to(const std::string& path, std::set<std::string>& names) {
        // The entry is made before the file is read, so an unreadable file stays as an empty set
        // and is not tried again for the next item.
        auto [hit, fresh] = memo_.try_emplace(path);
        if (fresh) {
            if (auto text = read_text(map_dir_ / utf8_path(path))) content_regex_scan(*text, hit->second);
        }
        names.insert(hit->second.begin(), hit->second.end());
    }

private:
    // A reference, not a copy: the path must outlive this object, which finish_items keeps only
    // for the length of its own call.
    const std::filesystem::path& map_dir_;
    std::unordered_map<std::string, std::set<std::string>> memo_;
};

void keep_scan_keys(std::vector<std::string>& list, const std::unordered_set<std::string>& keys,
                    const std::string& own_key) {
    // An item's own key is dropped too, so no item depends on itself or lists itself as a
    // companion.
    std::erase_if(list, [&](const std::string& key) { return key == own_key || !keys.contains(key); });
}

void limit_links(Item& item, const std::unordered_set<std::string>& keys) {
    keep_scan_keys(item.deps, keys, item.key);
    keep_scan_keys(item.companions, keys, item.key);
    // unique removes only neighbouring repeats, so sorting must come first: b, a, b becomes a, b.
    // Companions keep their order.
    std::ranges::sort(item.deps);
    const auto repeats = std::ranges::unique(item.deps);
    item.deps.erase(repeats.begin(), repeats.end());
}

// Only the edits that carry element text of their own can hold references.
const std::string* edit_text(const Edit& edit) {
    if (const auto* child = std::get_if<edit::Child>(&edit)) return &child->xml;
    if (const auto* height = std::get_if<edit::Height>(&edit)) return &height->xml;
    if (const auto* effect = std::get_if<edit::Effect>(&edit)) return &effect->xml;
    return nullptr;
}

// Reads the title as it stands, so it must run before resolved_title replaces the reference. The
// set gives each name once and in sorted order, which also fixes the order of l10n.
std::set<std::string> used_text_names(const Item& item, FileNames& file_names) {
    std::set<std::string> names;
    content_regex_scan(item.title, names);
    for (const Edit& edit : item.edits) {
        if (const std::string* text = edit_text(edit)) content_regex_scan(*text, names);
    }
    for (const std::string& file : item.files) {
        if (ends_with_ascii_ci(file, ".xml")) file_names.add_to(file, names);
    }
    return names;
}

// One language is enough: a text that exists only in German is still carried along, although
// resolved_title finds no English for it.
bool defined_in_any_language(const PackTexts& texts, const std::string& name) {
    return std::ranges::any_of(texts, [&](const auto& language) { return language.second.contains(name); });
}

std::string resolved_title(const std::string& title, const PackTexts& texts) {
    if (title.starts_with(kTextKeyPrefix)) {
        if (auto text = english_text(texts, std::string_view(title).substr(kTextKeyPrefix.size()))) return *text;
    }
    // A text reference without English also falls through to here, so a raw "$" key is never shown
    // as a title.
    if (title.starts_with('$')) return {};
    return title;
}

// A crop's title is usually only on its fill type; the crop shows the same words.
void inherit_crop_titles(std::vector<Item>& items) {
    std::unordered_map<std::string, std::string> fill_titles;
    for (const Item& item : items) {
        // Empty titles are left out, and emplace keeps the first title when two fill items share a
        // name.
        if (item.kind == "fill" && !item.title.empty()) fill_titles.emplace(item.name, item.title);
    }
    for (Item& item : items) {
        if (item.kind != "crop" || !item.title.empty()) continue;
        if (auto hit = fill_titles.find(item.name); hit != fill_titles.end()) item.title = hit->second;
    }
}

}  // namespace

void content_regex_scan(std::string_view text, std::set<std::string>& names) {
    const RE2& pattern = text_reference_pattern();
    re2::StringPiece match;
    std::size_t from = 0;
    while (from < text.size() && pattern.Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) {
        // The match is a view into the text, so the pointer difference below is its offset. In "a
        // $l10n_x b" it starts at 2 and is 7 long, so the search goes on at 9 and moves forward
        // each time.
        const std::string_view found = match;
        names.emplace(found.substr(kTextKeyPrefix.size()));
        from = static_cast<std::size_t>(found.data() - text.data()) + found.size();
    }
}

std::optional<std::string> english_text(const PackTexts& texts, std::string_view name) {
    const auto language = texts.find("en");
    if (language == texts.end()) return std::nullopt;
    const auto text = language->second.find(std::string(name));
    if (text == language->second.end()) return std::nullopt;
    return text->second;
}

std::set<std::string> finish_items(std::vector<Item>& items, const std::filesystem::path& map_dir,
                                   const PackTexts& texts) {
    // All keys are needed before the first item is trimmed, because an item may depend on one
    // further down the list.
    std::unordered_set<std::string> keys;
    for (const Item& item : items) keys.insert(item.key);

    FileNames file_names(map_dir);
    std::set<std::string> used;
    for (Item& item : items) {
        limit_links(item, keys);
        item.l10n.clear();
        for (const std::string& name : used_text_names(item, file_names)) {
            if (!defined_in_any_language(texts, name)) continue;
            item.l10n.push_back(name);
            used.insert(name);
        }
        item.title = resolved_title(item.title, texts);
    }
    // Has to follow the loop: inside it, a crop could copy a fill title that is still an
    // unresolved reference, or find none yet.
    inherit_crop_titles(items);
    return used;
}

}  // namespace vrn
