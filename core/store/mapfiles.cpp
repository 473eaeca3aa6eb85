#include "core/store/mapfiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/filestamp.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/formats/zipread.hpp"
#include "core/base/pathtext.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_a_map = "Not a map: modDesc.xml has no <map configFilename=...> entry.";
    std::string_view zip_not_a_mod = "Not a mod: no modDesc.xml at the top level of the zip.";
    std::string_view folder_not_a_mod = "Not a mod: no modDesc.xml.";
    std::string_view no_moddesc_in = "No modDesc.xml in {}.";
    std::string_view no_i3d_entry = "{} has no <filename> (map i3d) entry";
    std::string_view i3d_not_found = "Map i3d not found: {}";
    // The placeholders are the zip's name and the map XML its modDesc.xml names.
    std::string_view zip_without_map_xml =
        "{} holds no {}, the map XML that its modDesc.xml names, so the map cannot be opened. Nothing was "
        "extracted.";
} mapfiles_texts;

constexpr std::string_view moddesc_name = "modDesc.xml";
constexpr std::size_t id_name_chars = 40;
// A descriptor is a few kilobytes; a far larger entry is damage or a trap, never read whole.
constexpr std::uint64_t moddesc_read_limit = std::uint64_t{64} << 20;

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001b3ull;

constexpr std::pair<std::string_view, std::string_view> default_list_attrs[] = {
    {"placeables", "defaultPlaceablesXMLFilename"},
    {"vehicles", "defaultVehiclesXMLFilename"},
    {"items", "defaultItemsXMLFilename"},
    {"handTools", "defaultHandToolsXMLFilename"},
};

// The text after the last dot of a file name; none when there is no dot or the only dot is
// the name's first character.
std::optional<std::string_view> name_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::optional<std::string> trimmed_text(const XmlNode& element) {
    if (!element) return std::nullopt;
    auto text = element.text();
    if (!text) return std::nullopt;
    return std::string(trim_white_space(*text));
}

// The title text of an element: title/en, else title's first child element.
std::optional<std::string> title_text(const XmlNode& element) {
    const XmlNode title = child_element(element, "title");
    if (!title) return std::nullopt;
    XmlNode lang = child_element(title, "en");
    if (!lang) lang = title.first_child_element();
    return trimmed_text(lang);
}

// The first element of the document (root included) with that local name that passes `accept`.
template <class Accept>
XmlNode first_element(const XmlDocument& doc, std::string_view name, Accept accept) {
    const XmlNode root = doc.root();
    if (!root) return {};
    if (root.name() == name && accept(root)) return root;
    for (XmlNode node : root.descendants())
        if (node.is_element() && node.name() == name && accept(node)) return node;
    return {};
}

// Components of an absolute, normalised path, without the empty last one a trailing separator
// leaves.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path)
        if (!part.empty()) out.push_back(part);
    return out;
}

bool has_prefix(const fs::path& folder, const fs::path& path) {
    const auto base = components(folder);
    const auto full = components(path);
    if (full.size() < base.size()) return false;
    return std::equal(base.begin(), base.end(), full.begin());
}

}  // namespace

namespace {

// The absolute, normalised path and where it leads through links; none when either fails.
struct ResolvedPath {
    fs::path absolute;
    fs::path real;
};

std::optional<ResolvedPath> resolve_path(const fs::path& path) {
    std::error_code ec;
    ResolvedPath resolved{fs::absolute(path, ec).lexically_normal(), {}};
    if (ec) return std::nullopt;
    if (file_ops().resolve(resolved.absolute, resolved.real)) return std::nullopt;
    return resolved;
}

std::optional<ResolvedPath> resolved_folder(const fs::path& folder);

// A folder that is no link leads where its parent leads, one name further: resolved from its parent
// resolved once, so that a scope resolves each folder above many files once, through questions its
// listings may answer, rather than following every part of each path again.
std::optional<ResolvedPath> resolve_folder_by_parent(const fs::path& folder) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) return std::nullopt;
    const fs::path name = absolute.filename();
    fs::file_type type = fs::file_type::none;
    const bool plain_folder = !name.empty() && name != "." && name != ".." && absolute.has_parent_path() &&
                              absolute.parent_path() != absolute && !file_ops().entry_type(absolute, type) &&
                              type == fs::file_type::directory;
    if (!plain_folder) return resolve_path(folder);
    const auto parent = resolved_folder(absolute.parent_path());
    if (!parent) return std::nullopt;
    return ResolvedPath{absolute, parent->real / name};
}

// A folder is resolved once while a read scope is open: a command asks about many files in one.
std::optional<ResolvedPath> resolved_folder(const fs::path& folder) {
    if (!read_once_scope_open()) return resolve_path(folder);
    return worked_out_once<std::optional<ResolvedPath>>("resolved folder", path_utf8(folder),
                                                        [&] { return resolve_folder_by_parent(folder); });
}

// weakly_canonical of an absolute, normalised path, through its folder resolved once: only a
// link at its last step is followed on its own.
std::optional<fs::path> real_path_of(const fs::path& abs_path) {
    const fs::path name = abs_path.filename();
    fs::file_type type = fs::file_type::none;
    const bool unknown = static_cast<bool>(file_ops().entry_type(abs_path, type));
    if (name.empty() || name == "." || name == ".." || unknown || type == fs::file_type::symlink) {
        fs::path real;
        if (file_ops().resolve(abs_path, real)) return std::nullopt;
        return real;
    }
    const auto parent = resolved_folder(abs_path.parent_path());
    if (!parent) return std::nullopt;
    return parent->real / name;
}

}  // namespace

bool path_inside_folder(const fs::path& folder, const fs::path& path) {
    const auto base = resolved_folder(folder);
    if (!base) return false;
    std::error_code ec;
    const fs::path abs_path = fs::absolute(path, ec).lexically_normal();
    if (ec) return false;
    if (!has_prefix(base->absolute, abs_path)) return false;
    // A link inside the folder may still lead out of it.
    const auto real_path = real_path_of(abs_path);
    return real_path && has_prefix(base->real, *real_path);
}

bool readable_for_map(const MapFiles& files, const fs::path& path) {
    if (path_inside_folder(files.mod_dir, path)) return true;
    return files.game_dir && path_inside_folder(*files.game_dir / "data", path);
}

std::optional<fs::path> find_moddesc(const fs::path& folder) {
    const fs::path exact = folder / utf8_path(moddesc_name);
    if (path_is_regular_file(exact))
        if (auto stored = platform::name_on_disk(exact)) return folder / *stored;
    std::vector<platform::FolderEntry> entries;
    if (file_ops().list_entries(folder, entries)) return std::nullopt;
    std::optional<std::string> best;
    for (const platform::FolderEntry& entry : entries) {
        std::string name = path_utf8(entry.path.filename());
        if (!iequals_ascii(name, moddesc_name) || !path_is_regular_file(entry.path)) continue;
        // Several spellings can stand side by side on a case-sensitive disk: take one for sure.
        if (!best || name < *best) best = std::move(name);
    }
    if (!best) return std::nullopt;
    return folder / utf8_path(*best);
}

fs::path moddesc_path(const fs::path& mod_dir) {
    if (auto found = find_moddesc(mod_dir)) return *found;
    return mod_dir / "modDesc.xml";
}

namespace {

// The name of the entry of `folder` that matches `name` without regard to letter case; several
// can stand side by side on a case-sensitive disk, so the first in byte order is taken for sure.
std::optional<fs::path> entry_ignoring_case(const fs::path& folder, std::string_view name) {
    std::vector<platform::FolderEntry> entries;
    if (file_ops().list_entries(folder, entries)) return std::nullopt;
    const std::string wanted = to_lower_unicode(name);
    std::optional<fs::path> best;
    for (const platform::FolderEntry& listed : entries) {
        fs::path entry = listed.path.filename();
        if (to_lower_unicode(path_display(entry)) != wanted) continue;
        if (!best || entry.native() < best->native()) best = std::move(entry);
    }
    return best;
}

// The spelling on disk of the entry of `folder` that `part` names: its own where it is there as
// the system finds names (on Windows in any letter case), else another in letter case only.
std::optional<fs::path> part_spelled_on_disk(const fs::path& folder, const fs::path& part) {
    if (auto stored = platform::name_on_disk(folder / part)) return stored;
    return entry_ignoring_case(folder, path_display(part));
}

}  // namespace

fs::path path_as_found(const fs::path& folder, std::string_view relative) {
    const fs::path given = utf8_path(relative);
    // A rooted path leaves the folder: nothing to look for in it.
    if (given.has_root_path()) return given;
    fs::path exact = folder / given;
    // Where names match exactly, a path that is there is spelled as on disk in every part; so is
    // the folder itself, when no part is given.
    const bool spelled_as_given = given.empty() || !platform::file_names_ignore_case();
    if (spelled_as_given && path_entry_exists(exact)) return exact;

    fs::path found = folder;
    bool looking = true;  // until a part is not there in any spelling
    for (const fs::path& part : given) {
        if (part.empty()) continue;
        fs::path name = part;
        if (looking && part != "." && part != "..") {
            if (auto stored = part_spelled_on_disk(found, part)) {
                name = std::move(*stored);
            } else {
                looking = false;
            }
        }
        found /= name;
    }
    return found;
}

bool is_zip_candidate(const fs::path& path) {
    if (!path_is_regular_file(path)) return false;
    const std::string name = path_utf8(path.filename());
    const auto ext = name_extension(name);
    return ext && iequals_ascii(*ext, "zip");
}

std::string map_id_for_path(std::string_view path_text) {
    std::string_view name = path_text;
    while (!name.empty() && is_path_separator(name.back())) name.remove_suffix(1);
    if (const auto sep = name.find_last_of("/\\"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
    std::string_view stem = name;
    if (name != "." && name != "..") {
        if (name_extension(name)) stem = name.substr(0, name.rfind('.'));
    }

    std::string id;
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < stem.size() && chars < id_name_chars; ++chars) {
        std::size_t len = 0;
        const char32_t cp = decode_utf8(stem, pos, len);
        id += is_ascii_alnum(cp) ? static_cast<char>(cp) : '_';
        pos += len;
    }

    std::uint64_t hash = fnv_offset;
    for (const char c : to_lower_unicode(to_forward_slashes(path_text))) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnv_prime;
    }
    return fmt::format("{}-{:08x}", id, static_cast<std::uint32_t>(hash));
}

namespace {

Result<ModDescMap> map_of_moddesc(const XmlDocument& doc, const std::optional<std::string>& wanted_map_id) {
    const XmlNode root = doc.root();

    auto has_config = [](const XmlNode& n) { return n.has_attribute("configFilename"); };
    XmlNode chosen;
    if (wanted_map_id) {
        chosen = first_element(doc, "map", [&](const XmlNode& n) {
            return has_config(n) && n.attribute("id") == std::optional<std::string_view>(*wanted_map_id);
        });
    }
    if (!chosen) chosen = first_element(doc, "map", has_config);
    if (!chosen) return fail_msg(std::string(mapfiles_texts.not_a_map));

    ModDescMap out;
    out.map_id = std::string(chosen.attribute("id").value_or(""));
    auto title = title_text(chosen);
    if (!title) title = title_text(root);
    out.title = (title && !title->empty()) ? std::move(*title) : out.map_id;
    out.author = trimmed_text(child_element(root, "author")).value_or("");
    out.version = trimmed_text(child_element(root, "version")).value_or("");
    out.desc_version = std::string(root.attribute("descVersion").value_or(""));
    out.config_filename = to_forward_slashes(chosen.attribute("configFilename").value_or(""));
    for (const auto& [label, attr] : default_list_attrs)
        if (auto value = chosen.attribute(attr)) out.default_lists.emplace_back(label, to_forward_slashes(*value));
    const XmlNode mp = child_element(root, "multiplayer");
    out.multiplayer = mp && mp.attribute("supported") == std::optional<std::string_view>("true");
    return out;
}

}  // namespace

Result<ModDescMap> read_map_moddesc(std::string_view text, const std::optional<std::string>& wanted_map_id) {
    auto doc = parse_xml(text, moddesc_name);
    if (!doc) return fail(std::move(doc.error()));
    return map_of_moddesc(*doc, wanted_map_id);
}

namespace {

// The zip's top-level descriptor. A zip holding one file twice is refused: the working copy would
// hold one of them and this entry might describe the other.
Result<std::string> read_zip_moddesc(const ZipArchive& zip) {
    if (auto unique = check_zip_names_unique(zip); !unique) return fail(std::move(unique.error()));
    const auto index = zip.find(moddesc_name);
    if (!index) return fail_msg(std::string(mapfiles_texts.zip_not_a_mod));
    return zip.read(*index, moddesc_read_limit);
}

// ---- the game a map's own files are written for ----

// At most `count` bytes of the mod's file at that '/'-separated path; none when it cannot be read.
using ModFileHead = std::function<std::optional<std::string>(std::string_view rel, std::size_t count)>;
// The mod's files, '/'-separated paths relative to the mod.
using ModFileNames = std::function<std::vector<std::string>()>;

// A map XML is a few kilobytes; the map i3d's root and its <Asset> stand at its very start.
constexpr std::size_t map_xml_head_limit = std::size_t{8} << 20;
constexpr std::size_t i3d_head_bytes = 16 * 1024;
constexpr std::size_t shapes_head_bytes = 4;

// The version of the editor that exported the i3d: <Asset><Export version="..."/></Asset>, parsed
// from the head alone, as the rest of the file is not read.
std::optional<std::string> editor_version_of(std::string_view head) {
    const auto open = head.find("<Asset");
    if (open == std::string_view::npos) return std::nullopt;
    constexpr std::string_view close = "</Asset>";
    const auto end = head.find(close, open);
    if (end == std::string_view::npos) return std::nullopt;
    auto doc = parse_xml(head.substr(open, end + close.size() - open), "map i3d");
    if (!doc) return std::nullopt;
    const auto version = child_element(doc->root(), "Export").attribute("version");
    return version ? std::optional<std::string>(std::string(*version)) : std::nullopt;
}

std::optional<std::string> map_i3d_ref(const ModDescMap& facts, const ModFileHead& head) {
    const auto xml = head(facts.config_filename, map_xml_head_limit);
    if (!xml || xml->size() >= map_xml_head_limit) return std::nullopt;
    auto doc = parse_xml(*xml, facts.config_filename);
    if (!doc) return std::nullopt;
    const auto ref = trimmed_text(child_element(doc->root(), "filename"));
    if (!ref || ref->empty()) return std::nullopt;
    return to_forward_slashes(*ref);
}

// The earlier game one file is in: a shapes file by its version, an i3d by the editor that
// exported it; none when it is the current game's or its head tells nothing.
struct FileGame {
    bool told = false;                      // the head tells a version
    std::optional<std::string_view> older;  // that version is an earlier game's
};
FileGame game_of_file(std::string_view rel, const ModFileHead& head) {
    if (ends_with_ascii_ci(rel, ".shapes")) {
        const auto version = shapes_file_version(head(rel, shapes_head_bytes).value_or(""));
        return version ? FileGame{true, older_game_of_shapes_version(*version)} : FileGame{};
    }
    const auto version = editor_version_of(head(rel, i3d_head_bytes).value_or(""));
    return version ? FileGame{true, older_game_of_editor_version(*version)} : FileGame{};
}

// The map i3d and its shapes file; none when they are the current game's. `told` says whether
// either head told a version at all.
std::optional<OlderGameFiles> older_map_i3d_files(const std::string& i3d, const ModFileHead& head, bool& told) {
    OlderGameFiles out;
    for (const std::string& rel : {i3d, i3d + ".shapes"}) {
        const FileGame game = game_of_file(rel, head);
        told = told || game.told;
        if (!game.older) continue;
        if (out.game.empty()) out.game = std::string(*game.older);
        out.files.push_back(rel);
    }
    if (out.game.empty()) return std::nullopt;
    return out;
}

// Without a readable map i3d, a sample of the map's other i3d and shapes files tells the game:
// the earlier one when more than half of the sampled files that tell a version are in its format,
// so a current map with a few objects brought over from an earlier one stays the current game's.
constexpr std::size_t kSampledSceneFiles = 6;  // of each kind, spread over the map's files

std::vector<std::string> sampled_scene_files(std::vector<std::string> names, std::string_view skip) {
    std::vector<std::string> i3ds;
    std::vector<std::string> shapes;
    std::ranges::sort(names);
    for (std::string& name : names) {
        if (iequals_ascii(name, skip) || iequals_ascii(name, std::string(skip) + ".shapes")) continue;
        if (ends_with_ascii_ci(name, ".i3d.shapes"))
            shapes.push_back(std::move(name));
        else if (ends_with_ascii_ci(name, ".i3d"))
            i3ds.push_back(std::move(name));
    }
    std::vector<std::string> sample;
    for (const std::vector<std::string>* kind : {&shapes, &i3ds}) {
        const std::size_t count = std::min(kind->size(), kSampledSceneFiles);
        for (std::size_t i = 0; i < count; ++i) sample.push_back((*kind)[i * kind->size() / count]);
    }
    return sample;
}

std::optional<OlderGameFiles> older_game_of_sample(const std::vector<std::string>& sample, const ModFileHead& head) {
    std::size_t told = 0;
    std::vector<std::pair<std::string_view, std::string>> older;
    for (const std::string& rel : sample) {
        const FileGame game = game_of_file(rel, head);
        told += game.told ? 1 : 0;
        if (game.older) older.emplace_back(*game.older, rel);
    }
    if (older.empty() || 2 * older.size() <= told) return std::nullopt;
    OlderGameFiles out{std::string(older.front().first), {}};
    for (auto& [game, rel] : older)
        if (game == out.game) out.files.push_back(std::move(rel));
    return out;
}

std::optional<OlderGameFiles> older_game_files_by(const ModDescMap& facts, const ModFileHead& head,
                                                  const ModFileNames& names) {
    const auto i3d = map_i3d_ref(facts, head);
    bool told = false;
    if (i3d)
        if (auto older = older_map_i3d_files(*i3d, head, told)) return older;
    if (told) return std::nullopt;
    return older_game_of_sample(sampled_scene_files(names(), i3d.value_or("")), head);
}

std::optional<OlderGameFiles> older_game_files_in_zip(const ZipArchive& zip, const ModDescMap& facts) {
    const auto head = [&](std::string_view rel, std::size_t count) -> std::optional<std::string> {
        const auto index = zip.find(rel);
        if (!index) return std::nullopt;
        return zip.read_head(*index, count);
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < zip.entry_count(); ++i) out.push_back(zip.entry_name(i));
        return out;
    };
    return older_game_files_by(facts, head, names);
}

// A descriptor's text read as its editor reads it: UTF-8, or Latin-1 byte by byte when it is no
// valid UTF-8, so the list of maps shows the title the editor shows. A folder's descriptor loses
// the white space before its XML declaration, which the parser refuses there; a zip's is taken
// as it stands.
enum class DescLead : std::uint8_t { Keep, DropBeforeDeclaration };
std::string moddesc_text(std::string_view bytes, DescLead lead_space) {
    std::string text = text_doc_from_bytes(bytes).text;
    const std::size_t lead = leading_white_space(text);
    if (lead_space == DescLead::DropBeforeDeclaration && lead > 0 &&
        std::string_view(text).substr(lead).starts_with("<?xml"))
        text.erase(0, lead);
    return text;
}

}  // namespace

std::string descriptor_stamp(const fs::path& map_path) {
    const std::optional<fs::path> file = is_zip_candidate(map_path) ? std::optional(map_path) : find_moddesc(map_path);
    if (!file) return {};
    const auto stamp = file_stamp(*file);
    if (!stamp) return {};
    return fmt::format("{}:{}", stamp->size, stamp->written.time_since_epoch().count());
}

namespace {

// The entry name a mod-relative path has in the zip ("./" and "." parts dropped); none for a path
// that may lead out of the mod, whose file the listing cannot tell.
std::optional<std::string> zip_entry_name(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '$' || path.find(':') != std::string_view::npos)
        return std::nullopt;
    std::string name;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") name += (name.empty() ? "" : "/") + std::string(part);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

Status check_zip_holds_map(const fs::path& zip, const std::optional<std::string>& wanted_map_id) {
    auto archive = open_zip(zip);
    if (!archive) return fail(std::move(archive.error()));
    auto desc = read_zip_moddesc(*archive);
    if (!desc) return fail(std::move(desc.error()));
    // A descriptor that names no map is the open's to tell of: a command that needs no map file
    // still works on the zip.
    auto facts = read_map_moddesc(moddesc_text(*desc, DescLead::Keep), wanted_map_id);
    if (!facts) return {};
    const auto map_xml = zip_entry_name(facts->config_filename);
    if (map_xml && !archive->find(*map_xml))
        return fail_msg(fmt::format(mapfiles_texts.zip_without_map_xml, path_display(zip.filename()), *map_xml));
    return {};
}

Result<MapEntry> make_map_entry(const fs::path& path, std::optional<std::string> from_folder,
                                std::optional<std::string> active_map) {
    // Each file whose head tells the map's game is looked up inside the map's folder: the folder is
    // resolved once for the map rather than once a file.
    const ReadOnceScope once_a_map;
    const bool zip = is_zip_candidate(path);
    std::string stamp = descriptor_stamp(path);
    std::string desc;
    std::optional<ZipArchive> archive;
    if (zip) {
        auto opened = open_zip(path);
        if (!opened) return fail(std::move(opened.error()));
        archive.emplace(std::move(*opened));
        auto entry = read_zip_moddesc(*archive);
        if (!entry) return fail(std::move(entry.error()));
        desc = moddesc_text(*entry, DescLead::Keep);
    } else {
        const auto file = find_moddesc(path);
        if (!file) return fail_msg(std::string(mapfiles_texts.folder_not_a_mod));
        auto bytes = read_file(*file);
        if (!bytes) return fail(std::move(bytes.error()));
        desc = moddesc_text(*bytes, DescLead::DropBeforeDeclaration);
    }
    auto facts = read_map_moddesc(desc, active_map);
    if (!facts) return fail(std::move(facts.error()));

    MapEntry entry;
    entry.path = path_display(path);
    entry.id = map_id_for_path(entry.path);
    entry.kind = zip ? "zip" : "folder";
    entry.title = std::move(facts->title);
    entry.author = std::move(facts->author);
    entry.version = std::move(facts->version);
    entry.desc_version = std::move(facts->desc_version);
    entry.desc_stamp = std::move(stamp);
    const auto older = archive ? older_game_files_in_zip(*archive, *facts) : older_game_files(path, *facts);
    if (older) {
        entry.files_game = older->game;
        entry.files_game_by = older->files;
    }
    if (zip) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        entry.size = ec ? 0 : size;
    }
    entry.from_folder = std::move(from_folder);
    entry.active_map = std::move(active_map);
    return entry;
}

Status refresh_map_entry(MapEntry& entry) {
    const fs::path path = utf8_path(entry.path);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        entry.missing = true;
        return {};
    }
    entry.missing = false;
    auto fresh = make_map_entry(path, entry.from_folder, entry.active_map);
    if (!fresh) return fail(std::move(fresh.error()));
    entry.title = std::move(fresh->title);
    entry.author = std::move(fresh->author);
    entry.version = std::move(fresh->version);
    entry.desc_version = std::move(fresh->desc_version);
    entry.desc_stamp = std::move(fresh->desc_stamp);
    entry.files_game = std::move(fresh->files_game);
    entry.files_game_by = std::move(fresh->files_game_by);
    entry.size = fresh->size;
    return {};
}

std::optional<OlderGameFiles> older_game_files(const fs::path& mod_dir, const ModDescMap& facts) {
    const auto head = [&](std::string_view rel, std::size_t count) -> std::optional<std::string> {
        const fs::path file = path_as_found(mod_dir, rel);
        if (!path_inside_folder(mod_dir, file)) return std::nullopt;
        return read_head_of_file(file, count);
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (const platform::FolderEntry& entry : entries_below(mod_dir)) out.push_back(rel_path(mod_dir, entry.path));
        return out;
    };
    return older_game_files_by(facts, head, names);
}

Result<MapFiles> locate_map_files_any_i3d(const fs::path& mod_dir, const std::optional<fs::path>& game_dir,
                                          const std::optional<std::string>& wanted_map_id) {
    // The command works in the map's folder: its read scope asks about each folder of it once.
    hold_scoped_folder(mod_dir);
    const auto desc_path = find_moddesc(mod_dir);
    if (!desc_path) return fail_msg(fmt::format(mapfiles_texts.no_moddesc_in, path_display(mod_dir)));
    auto desc = read_xml_once(*desc_path, moddesc_name);
    if (!desc) return fail(std::move(desc.error()));
    auto facts = map_of_moddesc(**desc, wanted_map_id);
    if (!facts) return fail(std::move(facts.error()));

    MapFiles files;
    files.mod_dir = mod_dir;
    files.map_xml = path_as_found(mod_dir, facts->config_filename);
    auto xml = read_xml_once(files.map_xml, path_display(files.map_xml));
    if (!xml) return fail(std::move(xml.error()));

    const auto i3d_ref = trimmed_text(child_element((*xml)->root(), "filename"));
    // A blank <filename> names no file either; say so rather than "not found: <folder>/".
    if (!i3d_ref || i3d_ref->empty())
        return fail_msg(fmt::format(mapfiles_texts.no_i3d_entry, path_shown(files.map_xml)));
    files.map_i3d = path_as_found(mod_dir, to_forward_slashes(*i3d_ref));

    files.title = std::move(facts->title);
    files.map_id = std::move(facts->map_id);
    files.author = std::move(facts->author);
    files.version = std::move(facts->version);
    files.desc_version = std::move(facts->desc_version);
    for (auto& [label, value] : facts->default_lists)
        files.default_lists.emplace_back(label, path_as_found(mod_dir, value));
    files.game_dir = game_dir;
    files.multiplayer = facts->multiplayer;
    files.map_xml_inside = path_inside_folder(mod_dir, files.map_xml);
    files.map_i3d_inside = path_inside_folder(mod_dir, files.map_i3d);
    return files;
}

Result<MapFiles> locate_map_files(const fs::path& mod_dir, const std::optional<fs::path>& game_dir,
                                  const std::optional<std::string>& wanted_map_id) {
    auto files = locate_map_files_any_i3d(mod_dir, game_dir, wanted_map_id);
    if (!files) return files;
    if (!path_is_regular_file(files->map_i3d))
        return fail_msg(fmt::format(mapfiles_texts.i3d_not_found, path_shown(files->map_i3d)));
    return files;
}

std::optional<double> map_terrain_size(const fs::path& map_i3d) {
    const auto parsed = read_xml_once(map_i3d, "map i3d");
    if (!parsed) return std::nullopt;
    const XmlDocument& doc = **parsed;
    const XmlNode terrain = first_element(doc, "TerrainTransformGroup", [](const XmlNode&) { return true; });
    if (!terrain) return std::nullopt;
    const auto height_map_id = terrain.attribute("heightMapId");
    if (!height_map_id) return std::nullopt;
    const XmlNode file =
        first_element(doc, "File", [&](const XmlNode& n) { return n.attribute("fileId") == height_map_id; });
    if (!file) return std::nullopt;
    const auto filename = file.attribute("filename");
    if (!filename) return std::nullopt;
    const auto size = png_size(path_as_found(map_i3d.parent_path(), to_forward_slashes(*filename)));
    if (!size) return std::nullopt;

    double units = 1.0;
    if (auto attr = terrain.attribute("unitsPerPixel")) {
        // inf and nan are numbers but no size a terrain can have.
        if (const auto parsed = read_game_decimal(*attr); parsed && std::isfinite(*parsed)) units = *parsed;
    }
    const std::uint32_t width = size->first;
    return units * static_cast<double>(width == 0 ? 0 : width - 1);
}

}  // namespace vrn
