/*
 * Lists, reads and saves the XML and i3d text files of a map folder for an editor. Reading and
 * saving both turn the given path into a real file inside the folder through
 * resolve_map_text_path, and both let map_text_write_encoding choose between UTF-8 and Latin-1.
 * Reading hands out a stamp of the file's bytes; saving takes it back and refuses when the file on
 * disk no longer matches it. Nothing is kept between calls, so the stamp is the one link between a
 * read and the save that follows.
 */
#include "core/world/textedit.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// What this file says to the user.
constexpr struct {
    // The placeholders must fit the arguments at the place of use: the texts pass through
    // fmt::runtime, which turns off the compile-time check, so a mismatch would throw while the
    // program runs.
    std::string_view gone = "{} is not there any more.";
    std::string_view outside = "Only files of the map can be edited here.";
    std::string_view too_big = "{} is {:.1f} MB. Files over {} MB are not opened here: use a text editor for this one.";
    std::string_view not_utf8 = "{} is not UTF-8 text, so it cannot be edited here.";
    std::string_view changed = "{} changed since it was opened.";
    std::string_view malformed = "{} is not well-formed XML: line {}, column {}: {}";
} text_edit_texts;

constexpr std::string_view kModDesc = "modDesc.xml";
// is_map_text_file tests for exactly three characters before it looks here, so an extension of
// another length would never match without a change there.
constexpr std::string_view kTextExtensions[] = {"xml", "i3d"};

// ---- paths ----

std::string forward_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// "/x", "//server/share" and "C:..." name places of their own, whatever folder they are joined to.
bool names_own_root(std::string_view slashed) {
    // Expects forward slashes, so callers run forward_slashes first. Joining such a path with
    // operator/ can discard the folder on its left, which is why it is turned down beforehand.
    if (slashed.starts_with('/')) return true;
    const bool letter =
        slashed.size() >= 2 && ((slashed[0] >= 'A' && slashed[0] <= 'Z') || (slashed[0] >= 'a' && slashed[0] <= 'z'));
    return letter && slashed[1] == ':';
}

// The path's parts after `folder`'s parts, or none when `folder` does not lead it.
std::optional<std::string> relative_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // Compared part by part, not as text, so a folder named map does not count as leading map2.
    // Letter case and links are not evened out here; both paths must already be canonical. Equal
    // paths give an empty string, not none.
    auto part = path.begin();
    for (const auto& leading : folder) {
        if (leading.empty()) continue;  // a trailing separator of the folder
        if (part == path.end() || *part != leading) return std::nullopt;
        ++part;
    }
    std::string relative;
    for (; part != path.end(); ++part) {
        if (part->empty()) continue;
        if (!relative.empty()) relative += '/';
        relative += path_display(*part);
    }
    return relative;
}

// The given path as the game's Windows finds it: the spelling given when that is on disk, else
// each part in the letter case stored.
std::filesystem::path joined_as_found(const std::filesystem::path& folder, const std::string& slashed) {
    // Trying the exact spelling first matters on a disk that tells letter case apart: with both
    // Map.xml and map.xml present, the one asked for is the one opened.
    const std::filesystem::path exact = folder / utf8_path(slashed);
    if (path_is_file(exact) || path_is_folder(exact)) return exact;
    return path_as_found(folder, slashed);
}

// ---- listing ----

bool sorts_before(const MapTextFile& a, const std::string& a_lower, const MapTextFile& b, const std::string& b_lower) {
    // The whole path is compared, so a modDesc.xml at the top goes first while one in a subfolder
    // is sorted like other files.
    const bool a_desc = iequals_ascii(a.path, kModDesc);
    const bool b_desc = iequals_ascii(b.path, kModDesc);
    if (a_desc != b_desc) return a_desc;
    return a_lower < b_lower;  // std::string compares bytes, a leading part first
}

}  // namespace

bool is_map_text_file(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::ranges::any_of(kTextExtensions,
                               [&](std::string_view known) { return iequals_ascii(extension, known); });
}

Result<std::vector<MapTextFile>> list_text_files(const std::filesystem::path& folder) {
    auto index = list_files(folder);
    if (!index) return fail(std::move(index.error()));
    // Each lower-case key is made once and kept beside its file, so the sort does not convert the
    // paths again at every comparison. Files with equal keys stay in the order list_files gave.
    std::vector<std::pair<std::string, MapTextFile>> keyed;
    for (const ListedFile& file : index->files) {
        if (is_map_text_file(file.path))
            keyed.emplace_back(to_lower_unicode(file.path), MapTextFile{file.path, file.size});
    }
    std::ranges::stable_sort(
        keyed, [](const auto& a, const auto& b) { return sorts_before(a.second, a.first, b.second, b.first); });
    std::vector<MapTextFile> files;
    files.reserve(keyed.size());
    for (auto& [lower, file] : keyed) files.push_back(std::move(file));
    return files;
}

Result<MapTextPath> resolve_map_text_path(const std::filesystem::path& folder, std::string_view path) {
    const std::string slashed = forward_slashes(path);
    if (names_own_root(slashed)) return fail_msg(std::string(text_edit_texts.outside));

    std::error_code ec;
    // canonical follows links and resolves ".." parts, so the test below sees where the file
    // really lies and not how the path was written. It fails for a path that does not exist, which
    // is reported as a file that is gone.
    const std::filesystem::path file = std::filesystem::canonical(joined_as_found(folder, slashed), ec);
    if (ec) return fail_msg(fmt::format(fmt::runtime(text_edit_texts.gone), path));
    // The folder needs the same treatment, or a folder reached through a link would not lead its
    // own files.
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) return fail(io_error(folder, ec));

    auto relative = relative_inside(root, file);
    if (!relative) return fail_msg(std::string(text_edit_texts.outside));
    // The full path is built on the folder as the caller gave it, not on its canonical form.
    // Braces evaluate from left to right, so the relative path is used before it is moved from;
    // parentheses would not promise that.
    return MapTextPath{folder / utf8_path(*relative), std::move(*relative)};
}

// Only the XML declaration is searched, so the word encoding further down the document has no
// effect. For encoding="ISO-8859-1" the value between the matching quotes is compared in lower
// case and found; windows-1252 is not in the list and gives false.
bool declares_latin1(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text.substr(start, 5) != "<?xml") return false;
    const std::size_t end = text.find("?>", start);
    if (end == std::string_view::npos) return false;
    const std::string declaration = ascii_lower(text.substr(start, end - start));
    static constexpr std::string_view names[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"};
    const std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return false;
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos) return false;
    const std::size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string::npos) return false;
    const std::string_view value = std::string_view(declaration).substr(quote + 1, close - quote - 1);
    return std::ranges::find(names, value) != std::end(names);
}

// The declaration alone does not decide, because a file may declare Latin-1 and yet hold UTF-8.
// With such a declaration, é stored as the byte E9 is not valid UTF-8 and gives Latin-1, é stored
// as C3 A9 gives UTF-8, and plain ASCII gives Latin-1.
MapTextEncoding map_text_write_encoding(std::string_view text, std::string_view current_bytes) {
    if (!declares_latin1(text)) return MapTextEncoding::Utf8;
    const bool utf8_letters = is_valid_utf8(current_bytes) && std::ranges::any_of(current_bytes, [](char c) {
                                  // char may be signed, in which case bytes from 0x80 up are
                                  // negative; without the cast the comparison would miss them.
                                  return static_cast<unsigned char>(c) >= 0x80;
                              });
    // A byte-order mark is UTF-8 too, but says nothing about the letters.
    const bool only_mark = current_bytes.starts_with(kByteOrderMark) &&
                           std::ranges::none_of(current_bytes.substr(kByteOrderMark.size()),
                                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return utf8_letters && !only_mark ? MapTextEncoding::Utf8 : MapTextEncoding::Latin1;
}

Result<MapTextDoc> read_map_text(const std::filesystem::path& folder, std::string_view path) {
    auto place = resolve_map_text_path(folder, path);
    if (!place) return fail(std::move(place.error()));

    std::error_code ec;
    // The size is asked for before the file is read, so one over the limit is never loaded into
    // memory.
    const std::uintmax_t size = std::filesystem::file_size(place->full, ec);
    if (ec) return fail(io_error(place->full, ec));
    if (size > map_text_read_limit) {
        return fail_msg(fmt::format(fmt::runtime(text_edit_texts.too_big), place->relative,
                                    static_cast<double>(size) / 1048576.0, map_text_read_limit / 1048576));
    }

    auto bytes = read_file(place->full, ReadKind::Text);
    if (!bytes) return fail(std::move(bytes.error()));
    const bool utf8 = is_valid_utf8(*bytes);
    // Bytes that are not UTF-8 are accepted only with a Latin-1 declaration, since there is then a
    // stated way to decode them.
    if (!utf8 && !declares_latin1(*bytes))
        return fail_msg(fmt::format(fmt::runtime(text_edit_texts.not_utf8), place->relative));

    TextDoc read = text_doc_from_bytes(*bytes);
    // Has to come before the return statement, which moves the text away. The stamp there is taken
    // from the raw bytes, including any byte-order mark, because save_map_text stamps the raw
    // bytes too.
    const MapTextEncoding encoding = map_text_write_encoding(read.text, *bytes);
    return MapTextDoc{std::move(place->relative), std::move(read.text), read.bom, encoding, content_stamp(*bytes)};
}

Result<MapTextSaved> save_map_text(const std::filesystem::path& folder, Backup& backup, std::string_view path,
                                   const MapTextSave& save) {
    auto place = resolve_map_text_path(folder, path);
    if (!place) return fail(std::move(place.error()));

    // The file as it stands must be the one the text was edited from: another page's save, or a
    // change outside the app, is never written over.
    auto current = read_file(place->full, ReadKind::Text);
    if (!current) return fail(std::move(current.error()));
    std::string version = content_stamp(*current);
    if (version != save.version) {
        return fail_coded(ErrorCode::FileChanged, fmt::format(fmt::runtime(text_edit_texts.changed), place->relative));
    }

    // The declaration is taken from the edited text but the letters from the file on disk, so
    // removing the Latin-1 declaration in the editor switches the file to UTF-8.
    const bool latin1 = map_text_write_encoding(save.text, *current) == MapTextEncoding::Latin1;
    auto content = encode_text_doc(TextDoc{{}, save.bom, latin1}, save.text, place->relative);
    if (!content) return fail(std::move(content.error()));
    // Compared as encoded bytes and ahead of the syntax check, so saving an unchanged file
    // succeeds without a write or a question even when its XML is malformed. The stamp stays
    // valid.
    if (*current == *content) return MapTextSaved{false, std::move(version)};

    // The first attempt with broken XML fails with its own code and the position of the error; the
    // caller can repeat the save with confirm_malformed set to write it anyway.
    if (!save.confirm_malformed) {
        if (auto problem = xml_syntax_error(save.text)) {
            return fail_coded(ErrorCode::MalformedXml,
                              fmt::format(fmt::runtime(text_edit_texts.malformed), place->relative, problem->line,
                                          problem->column, problem->message));
        }
    }

    const PlannedWrite write{place->full, std::move(*content)};
    if (Status written = apply_planned_writes(backup, std::span(&write, 1)); !written) {
        return fail(std::move(written.error()));
    }
    // The new stamp belongs to the bytes just written, so the caller can save again without
    // reading the file first.
    return MapTextSaved{true, content_stamp(write.bytes)};
}

// Works on the text of the path alone and does not touch the disk, so unlike resolve_map_text_path
// it accepts a file that does not exist and does not follow links.
Result<std::filesystem::path> map_text_document_path(const std::filesystem::path& folder, std::string_view path) {
    const std::string slashed = forward_slashes(path);
    const std::filesystem::path relative = utf8_path(slashed).lexically_normal();
    // After lexically_normal any ".." that could not be cancelled stands at the front, so the
    // first part is enough to test: a/../b becomes b and passes, a/../../b becomes ../b and is
    // refused. An empty path has no first part to look at.
    const bool climbs = !relative.empty() && *relative.begin() == "..";
    if (names_own_root(slashed) || climbs) return fail_msg(std::string(text_edit_texts.outside));
    return folder / relative;
}

}  // namespace vrn
