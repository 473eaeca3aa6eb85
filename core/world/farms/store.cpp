/*
 * Builds the list of placeable, vehicle and hand tool store items that a map and the game offer.
 * References from the map's XML, or files found by walking the game's data folder, go through
 * read_store_item, which cuts the shop data out of the text and parses just that; item_of then
 * adds the file name, source and a fallback name. The map's list is rebuilt on each request,
 * whereas the game's list is kept in one process-wide cache behind a mutex. Files that cannot be
 * read or are not store items are left out without an error.
 */
#include "core/world/farms/store.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include <utf8proc.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

// ---- display names ----

namespace {

// ASCII is decided here and utf8proc is asked only above 0x7F; is_upper works the same way.
bool is_lower(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c > 0x7F && utf8proc_islower(static_cast<utf8proc_int32_t>(c)));
}
bool is_upper(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c > 0x7F && utf8proc_isupper(static_cast<utf8proc_int32_t>(c)));
}
bool is_letter(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // 0xAA is the first letter beyond ASCII, so everything between is ruled out without a lookup.
    if (c < 0xAA) return false;
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // The range test relies on utf8proc numbering its letter categories in sequence from LU to LO.
    // Letter numbers such as Roman numeral characters count as letters too.
    return (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) || category == UTF8PROC_CATEGORY_NL;
}

// The first character of the full upper-case mapping: the few letters that upper-case to two
// letters begin with the one given here, the rest map one for one.
char32_t upper_first(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0xB5) return c;
    if (c == 0xDF) return 'S';                   // sharp s
    if (c >= 0xFB00 && c <= 0xFB04) return 'F';  // ff, fi, fl, ffi, ffl ligatures
    if (c == 0xFB05 || c == 0xFB06) return 'S';  // long s t, st ligatures
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

}  // namespace

// Works in two passes: the first inserts spaces and capitals, the second trims and joins the words
// with single spaces. "cowBarn2_old" becomes "Cow Barn 2 Old": a space before B after a lower-case
// letter, one before 2 after a letter, and one in place of the underscore, after which o is
// capitalised.
std::string farm::display_name(std::string_view text) {
    std::string out;
    std::optional<char32_t> previous;
    for (std::size_t at = 0, len = 0; at < text.size(); at += len) {
        char32_t c = decode_utf8(text, at, len);
        if (c == '-' || c == '_') c = ' ';
        if (!previous || *previous == ' ') {
            append_utf8(out, upper_first(c));
        } else if (is_lower(*previous) && is_upper(c)) {
            out += ' ';
            append_utf8(out, c);
        } else if (is_letter(*previous) && c >= '0' && c <= '9') {
            out += ' ';
            append_utf8(out, c);
        } else {
            append_utf8(out, c);
        }
        // Keeps the input character, not the capital that was written, so "aB" still counts as
        // lower followed by upper and gives "A B".
        previous = c;
    }
    std::string joined;
    std::string_view rest = out;
    // Runs of white space, as left by "a__b", collapse here, and text made only of separators
    // gives an empty string.
    while (!(rest = trim_start_white_space(rest)).empty()) {
        std::size_t end = 0, len = 0;
        while (end < rest.size() && !is_white_space(decode_utf8(rest, end, len))) end += len;
        if (!joined.empty()) joined += ' ';
        joined += rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return joined;
}

// ---- one store item ----

namespace {

// The English text wins over the element's own text. None means that the element or its text is
// missing; text that trims to nothing comes back as an empty string, so callers check for both.
std::optional<std::string> field_text(const XmlNode& store, std::string_view name) {
    const XmlNode field = store.child(name);
    if (!field) return std::nullopt;
    const XmlNode en = field.child("en");
    std::optional<std::string_view> text;
    if (en && en.first_child() && en.first_child().is_text())
        text = en.first_child().text();
    else if (field.first_child() && field.first_child().is_text())
        text = field.first_child().text();
    if (!text) return std::nullopt;
    return std::string(trim_white_space(*text));
}

// Puts the brand before the name. A brand of up to four bytes keeps its spelling, a longer one is
// lowered and gets one capital: "ROTOR" and "Plough" give "Rotor Plough", while "ABCD" stays as it
// is. The length counts UTF-8 bytes, so four letters with one accented among them already count as
// longer.
std::string branded(std::string name, std::optional<std::string> brand) {
    if (!brand || brand->empty() || iequals_ascii(*brand, "LIZARD") || iequals_ascii(*brand, "NONE")) return name;
    if (brand->size() > 4) {
        const std::string lower = to_lower_unicode(*brand);
        std::size_t len = 0;
        const char32_t first = decode_utf8(lower, 0, len);
        std::string cased;
        // len is the byte length of the first lower-case character, so the rest is cut on a
        // character boundary even when that letter takes several bytes.
        append_utf8(cased, upper_first(first));
        *brand = cased + lower.substr(len);
    }
    return *brand + " " + name;
}

std::optional<double> read_price(const std::optional<std::string>& text) {
    return text ? read_game_decimal(*text) : std::nullopt;
}

// Skips whitespace, comments, declarations and processing instructions before the root.
std::optional<std::size_t> root_start(std::string_view xml) {
    // Steps over a UTF-8 byte order mark, which is three bytes long.
    std::size_t at = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    at += leading_white_space(xml.substr(at));
    while (true) {
        const std::string_view rest = xml.substr(at);
        std::size_t close = std::string_view::npos;
        // Must be tested before the general "<!" case, which would end a comment at the first ">"
        // inside it. Searching from offset 4 keeps the opening dashes from serving as the closing
        // ones.
        if (rest.starts_with("<!--")) {
            close = rest.find("-->", 4);
            if (close == std::string_view::npos) return std::nullopt;
            close += 3;
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            close = rest.find('>');
            if (close == std::string_view::npos) return std::nullopt;
            close += 1;
        } else {
            // May equal the text's length when nothing follows, so the caller checks the bound
            // before reading the character.
            return at;
        }
        at += close;
        at += leading_white_space(xml.substr(at));
    }
}

// Maps the root element's name to the kind reported for the item; a file with any other root is
// not a store item.
constexpr std::pair<std::string_view, std::string_view> kRootKinds[] = {
    {"vehicle", "vehicles"}, {"handTool", "handTools"}, {"placeable", "placeables"}};

// The first showInStore element in node order decides, and only the exact text "false" after
// trimming hides the item. A missing or empty element leaves it shown.
bool shown_in_shop(const XmlDocument& doc) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "showInStore") continue;
        const XmlNode first = node.first_child();
        return !(first && first.is_text() && trim_white_space(*first.text()) == "false");
    }
    return true;
}

}  // namespace

// Fails only when the XML cannot be parsed. Without a storeData element the type alone is filled
// in and still counts as success.
std::optional<StoreInfo> read_store_info(std::string_view xml) {
    auto doc = parse_xml(xml, "store item");
    if (!doc) return std::nullopt;
    const XmlNode root = doc->root();
    StoreInfo info;
    info.type_name = std::string(root.attribute("type").value_or(""));
    const XmlNode store = root.child("storeData");
    if (!store) return info;
    const auto name = field_text(store, "name");
    // A name that starts with "$" is not taken over; the empty name left behind makes item_of fall
    // back to the file name.
    if (name && !name->empty() && !name->starts_with('$')) info.name = branded(*name, field_text(store, "brand"));
    info.category = field_text(store, "category").value_or("");
    info.price = read_price(field_text(store, "price"));
    return info;
}

// Finds the root tag and the storeData block by text search and parses only a small document made
// of the two, so the size and form of the rest of the file do not matter. For a vehicle the result
// looks like <vehicle type="x"><storeData>...</storeData></vehicle>.
std::optional<StoreItemFacts> read_store_item(std::string_view xml) {
    const auto start = root_start(xml);
    if (!start || *start >= xml.size() || xml[*start] != '<') return std::nullopt;
    std::size_t name_end = *start + 1, len = 0;
    while (name_end < xml.size()) {
        const char32_t c = decode_utf8(xml, name_end, len);
        if (is_white_space(c) || c == '/' || c == '>') break;
        name_end += len;
    }
    const std::string_view root = xml.substr(*start + 1, name_end - *start - 1);
    const auto kind = std::ranges::find(kRootKinds, root, &std::pair<std::string_view, std::string_view>::first);
    const std::size_t tag_end = xml.find('>', *start);
    // A self-closing root has no content and therefore no shop data, so it is refused along with
    // unknown roots and an unfinished tag.
    if (kind == std::end(kRootKinds) || tag_end == std::string_view::npos || xml[tag_end - 1] == '/')
        return std::nullopt;
    const std::size_t block = xml.find("<storeData");
    // When the opening tag is missing, npos is passed on, so the one test below covers both a
    // missing and an unclosed block.
    const std::size_t block_end = block == std::string_view::npos ? block : xml.find("</storeData>", block);
    if (block_end == std::string_view::npos) return std::nullopt;
    // 12 is the length of "</storeData>", which keeps the closing tag in the cut.
    const std::string_view data = xml.substr(block, block_end + 12 - block);
    // Items whose shop data lists bundle elements are left out of the lists.
    if (data.find("<bundleElements") != std::string_view::npos) return std::nullopt;
    const std::string small = fmt::format("{}{}</{}>", xml.substr(*start, tag_end + 1 - *start), data, root);
    auto info = read_store_info(small);
    if (!info) return std::nullopt;
    auto doc = parse_xml(small, "store item");
    return StoreItemFacts{std::move(*info), std::string(kind->second), doc ? shown_in_shop(*doc) : true};
}

// ---- the lists ----

namespace {

// Brings the spellings of one reference together: " .\sheds\barn.xml" becomes "sheds/barn.xml".
// The slashes have to be turned before "./" can be recognised.
std::string clean_reference(std::string_view value) {
    std::string ref(trim_white_space(value));
    std::ranges::replace(ref, '\\', '/');
    while (ref.starts_with("./")) ref.erase(0, 2);
    return ref;
}

// "sheds/barn.xml" gives "barn"; the loop also takes off a doubled ending, as in "barn.xml.xml".
std::string stem_of(std::string_view filename) {
    if (const auto slash = filename.rfind('/'); slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    while (filename.ends_with(".xml")) filename.remove_suffix(4);
    return std::string(filename);
}

StoreItem item_of(StoreItemFacts facts, std::string filename, std::string_view source) {
    StoreItem item{std::move(facts.kind),
                   std::move(filename),
                   std::move(facts.info.name),
                   std::move(facts.info.category),
                   std::move(facts.info.type_name),
                   facts.info.price,
                   std::string(source),
                   facts.in_shop};
    // An empty name or one still holding a "%s" slot cannot be shown, so the file name is used:
    // "sheds/cowBarn01.xml" gives "Cow Barn 01". The test reads item.filename because the
    // parameter has been moved from.
    if (item.name.empty() || item.name.find("%s") != std::string::npos)
        item.name = farm::display_name(stem_of(item.filename));
    return item;
}

// Lower-cases each name once, before sorting, instead of in every comparison. The stable sort
// keeps items with equal names in the order they were found.
void sort_by_name(std::vector<StoreItem>& items) {
    std::vector<std::pair<std::string, StoreItem>> keyed;
    keyed.reserve(items.size());
    for (StoreItem& item : items) keyed.emplace_back(to_lower_unicode(item.name), std::move(item));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, StoreItem>::first);
    items.clear();
    for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

void collect_store_refs(const fs::path& list, std::vector<std::string>& refs) {
    auto text = read_text(list);
    auto doc = text ? parse_xml(*text, "storeItems") : Result<XmlDocument>(fail(text.error()));
    if (!doc) return;
    // An item without xmlFilename adds an empty string, which map_store_items drops.
    for (XmlNode item : doc->root().child_elements())
        if (item.name() == "storeItem") refs.emplace_back(item.attribute("xmlFilename").value_or(""));
}

// Gathers the raw references from the list file that map.xml names, then from the storeItems
// elements in modDesc.xml. Each source is optional: if one cannot be read or parsed, the other
// still counts.
std::vector<std::string> map_store_refs(const MapFiles& files) {
    std::vector<std::string> refs;
    if (auto text = read_text(files.map_xml)) {
        if (auto doc = parse_xml(*text, "map.xml")) {
            const XmlNode list = doc->root().child("storeItems");
            const std::string name = clean_reference(list ? list.attribute("filename").value_or("") : "");
            if (!name.empty() && !name.starts_with('$')) collect_store_refs(files.mod_dir / utf8_path(name), refs);
        }
    }
    if (auto text = read_text(files.mod_dir / "modDesc.xml")) {
        if (auto doc = parse_xml(*text, "modDesc.xml")) {
            for (XmlNode list : doc->root().child_elements()) {
                if (list.name() != "storeItems") continue;
                for (XmlNode item : list.child_elements())
                    if (item.name() == "storeItem") refs.emplace_back(item.attribute("xmlFilename").value_or(""));
            }
        }
    }
    return refs;
}

std::vector<StoreItem> map_store_items(const MapFiles& files) {
    std::vector<StoreItem> items;
    std::set<std::string> seen;
    for (const std::string& raw : map_store_refs(files)) {
        const std::string ref = clean_reference(raw);
        // References are compared in lower case, so "Barn.xml" and "barn.xml" give one item with
        // the first spelling. The reference is recorded before its file is read, so a file that
        // failed is not tried again.
        if (ref.empty() || ref.starts_with('$') || !seen.insert(to_lower_unicode(ref)).second) continue;
        auto text = read_text(files.mod_dir / utf8_path(ref));
        auto facts = text ? read_store_item(*text) : std::nullopt;
        if (facts) items.push_back(item_of(std::move(*facts), "$mapdir$/" + ref, "map"));
    }
    sort_by_name(items);
    return items;
}

constexpr std::uintmax_t kMaxGameXml = 4194304;

// Reads the matching XML files below the three folders. A folder that cannot be opened sets ec and
// is passed over, and an error while stepping ends that folder alone; the next folder starts with
// a fresh ec.
std::vector<StoreItem> walk_game_items(const fs::path& data) {
    std::vector<StoreItem> items;
    for (std::string_view folder : {"placeables", "vehicles", "handTools"}) {
        std::error_code ec;
        fs::recursive_directory_iterator it(data / utf8_path(folder), fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Separate error codes for the type and size queries keep one bad entry from ending
            // the walk, which stops on ec.
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            const fs::path& path = it->path();
            if (!iequals_ascii(path_utf8(path.extension()), ".xml")) continue;
            std::error_code size_ec;
            const auto size = it->file_size(size_ec);
            if (!size_ec && size > kMaxGameXml) continue;
            auto text = read_text(path);
            auto facts = text ? read_store_item(*text) : std::nullopt;
            if (!facts) continue;
            const std::string below = rel_path(data, path);
            // Has to be worked out before facts is moved from in the next statement. Placeables
            // get "$data/" and the other two kinds "data/".
            const std::string prefix = facts->kind == "placeables" ? "$data/" : "data/";
            items.push_back(item_of(std::move(*facts), prefix + below, "game"));
        }
    }
    sort_by_name(items);
    return items;
}

// Holds the list of one data folder at a time; lock guards both other fields.
struct GameStoreCache {
    std::mutex lock;
    fs::path data;
    std::shared_ptr<const std::vector<StoreItem>> items;
};

GameStoreCache& game_store_cache() {
    static GameStoreCache cache;
    return cache;
}

// None when the game folder has no data folder. The lock is held during the walk, so requests
// arriving meanwhile wait and then share its result instead of walking again. Only a different
// data folder replaces the list; changes to files inside the same folder are not noticed. A caller
// still holding the old list keeps it alive through its shared pointer.
std::shared_ptr<const std::vector<StoreItem>> game_store_items(const fs::path& game_dir) {
    const fs::path data = game_dir / "data";
    if (!path_is_folder(data)) return nullptr;
    GameStoreCache& cache = game_store_cache();
    std::scoped_lock held(cache.lock);
    if (!cache.items || cache.data.lexically_normal() != data.lexically_normal()) {
        cache.items = std::make_shared<const std::vector<StoreItem>>(walk_game_items(data));
        cache.data = data;
    }
    return cache.items;
}

}  // namespace

// The map's items come first and the game's after them, each group sorted by name on its own. The
// game's items are copied, since the cached list is shared and const.
std::vector<StoreItem> list_store_items(const MapFiles& files) {
    std::vector<StoreItem> items = map_store_items(files);
    if (files.game_dir) {
        if (const auto game = game_store_items(*files.game_dir)) items.insert(items.end(), game->begin(), game->end());
    }
    return items;
}

void to_json(nlohmann::ordered_json& json, const StoreItem& item) {
    json = nlohmann::ordered_json::object();
    json["kind"] = item.kind;
    json["filename"] = item.filename;
    json["name"] = item.name;
    json["category"] = item.category;
    json["type_name"] = item.type_name;
    // An unknown price is written as null, which keeps it apart from a price of 0.
    json["price"] = item.price ? nlohmann::ordered_json(*item.price) : nlohmann::ordered_json(nullptr);
    json["source"] = item.source;
    json["in_shop"] = item.in_shop;
}

}  // namespace vrn
