#include "core/base/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <new>

#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/readscope.hpp"
#include "platform/files.hpp"
#include "platform/processid.hpp"
#include "platform/readfile.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_latin1 =
        "{} is saved in the Latin-1 encoding, which cannot hold the character \"{}\" (U+{:04X}). "
        "Nothing was written; save the file as UTF-8 first.";
    std::string_view stamp_display = "{}-{}-{} {}:{}:{} UTC";
    // Said after the file's name, which the error carries apart so that a finding can name the
    // file as the map does.
    std::string_view not_regular =
        "not a regular file (a folder, a pipe, a device or a socket stands there), so it was not read";
    std::string_view too_large = "{} bytes, more than the {} bytes a {} may have, so it was not read";
    std::string_view grew_too_large = "grew past the {} bytes a {} may have while it was read, so it was not read";
    std::string_view lfs_pointer =
        "{} is a Git LFS pointer, not the file: the map was copied without its Git LFS files (git lfs pull)";
} files_texts;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string content_stamp(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return fmt::format("{:016x}", hash);
}

Result<OpenedFile> open_regular_file(const fs::path& path) {
    platform::OpenedForRead opened = platform::open_regular_for_read(path);
    if (opened.not_regular) return fail(io_error(path, std::string(files_texts.not_regular)));
    if (opened.file == nullptr) return fail(io_error(path, opened.error));
    note_file_read(path, opened.size);
    return OpenedFile{FilePtr(opened.file), opened.size};
}

namespace {

// The whole-file and head readers read in large blocks straight into their bytes: no stdio buffer,
// whose making would ask the disk about the file once more.
Result<OpenedFile> open_for_block_reads(const fs::path& path) {
    auto opened = open_regular_file(path);
    if (opened) std::setvbuf(opened->file.get(), nullptr, _IONBF, 0);
    return opened;
}

}  // namespace

namespace {

std::unexpected<CoreError> too_large(const fs::path& path, std::uint64_t size, const ReadLimit& limit) {
    return fail(io_error(path, fmt::format(files_texts.too_large, size, limit.max_bytes, limit.noun))
                    .with_code(ErrorCode::TooLarge));
}

// Reads into `bytes` from `filled` on until the file ends or holds more than `max_bytes`. The
// size taken at the open is only a first guess (the file may grow or shrink meanwhile): the buffer
// grows in large blocks while there is more, never past one byte over the limit.
bool read_to_end(std::FILE* file, std::string& bytes, std::size_t& filled, std::uint64_t max_bytes) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    while (filled <= max_bytes) {
        if (filled == bytes.size()) {
            // Grow only when there is more to read: a file read whole would otherwise pay for a
            // zeroed block it never uses.
            const int next = std::fgetc(file);
            if (next == EOF) break;
            const std::uint64_t room = max_bytes + 1 - filled;
            bytes.resize(filled + static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, room)));
            bytes[filled++] = static_cast<char>(next);
            continue;
        }
        const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, file);
        filled += got;
        if (got == 0) break;
    }
    return std::ferror(file) == 0;
}

}  // namespace

Result<std::string> read_opened_file(const fs::path& path, OpenedFile& opened, const ReadLimit& limit) {
    const std::int64_t at = platform::tell_file(opened.file.get());
    const std::uint64_t from = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const std::uint64_t left = opened.size > from ? opened.size - from : 0;
    if (left > limit.max_bytes) return too_large(path, opened.size, limit);
    std::string bytes;
    std::size_t filled = 0;
    try {
        bytes.resize(static_cast<std::size_t>(left));
        errno = 0;
        const bool read = read_to_end(opened.file.get(), bytes, filled, limit.max_bytes);
        note_bytes_read(path, filled);
        if (!read) return fail(io_error_errno(path));
    } catch (const std::bad_alloc&) {
        return fail(io_error(path, std::string(out_of_memory_text)));
    }
    if (filled > limit.max_bytes) {
        return fail(io_error(path, fmt::format(files_texts.grew_too_large, limit.max_bytes, limit.noun))
                        .with_code(ErrorCode::TooLarge));
    }
    bytes.resize(filled);
    return bytes;
}

bool is_lfs_pointer(std::string_view bytes) {
    return bytes.size() <= kLfsPointerMaxBytes && bytes.starts_with(kLfsPointerStart);
}

bool file_is_lfs_pointer(const fs::path& path, std::uint64_t size) {
    if (size < kLfsPointerStart.size() || size > kLfsPointerMaxBytes) return false;
    const auto head = read_head_of_file(path, kLfsPointerStart.size());
    return head && *head == kLfsPointerStart;
}

std::string lfs_pointer_text(std::string_view shown) { return fmt::format(files_texts.lfs_pointer, shown); }

namespace {

// The whole file's bytes as the disk holds them, at most the kind's limit.
Result<std::string> read_whole(const fs::path& path, ReadKind kind) {
    auto opened = open_for_block_reads(path);
    if (!opened) {
        // A folder is refused as the system refuses to read one; asked only then, so that a read
        // asks the disk about the file once.
        if (path_is_folder(path)) return fail(io_error(path, std::make_error_code(std::errc::is_a_directory)));
        return fail(std::move(opened.error()));
    }
    return read_opened_file(path, *opened, read_limit(kind));
}

// Why bytes of the whole file are not handed to a reader of that kind, if they are not.
Status refusal_of(const fs::path& path, std::string_view bytes, ReadKind kind) {
    const ReadLimit& limit = read_limit(kind);
    if (bytes.size() > limit.max_bytes) return too_large(path, bytes.size(), limit);
    if (kind != ReadKind::Any && is_lfs_pointer(bytes))
        return fail(CoreError::coded(ErrorCode::LfsPointer, lfs_pointer_text(path_shown(path))));
    return {};
}

// The scope's bytes of the whole file, read now when it holds none. They are kept as read, so a
// reader of another kind is refused or served by its own limit.
Result<SharedBytes> scoped_whole(const fs::path& path, ScopedRead& read, ReadKind kind) {
    if (read.bytes && read.whole) return read.bytes;
    auto bytes = read_whole(path, kind);
    if (!bytes) return fail(std::move(bytes.error()));
    read.bytes = std::make_shared<const std::string>(std::move(*bytes));
    read.whole = true;
    keep_scoped_read(path, read);
    return read.bytes;
}

Result<std::string> read_file_unscoped(const fs::path& path, ReadKind kind) {
    auto bytes = read_whole(path, kind);
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto refused = refusal_of(path, *bytes, kind); !refused) return fail(std::move(refused.error()));
    return bytes;
}

}  // namespace

Result<SharedBytes> read_file_shared(const fs::path& path, ReadKind kind) {
    auto read = scoped_read(path);
    if (!read) {
        auto bytes = read_file_unscoped(path, kind);
        if (!bytes) return fail(std::move(bytes.error()));
        return std::make_shared<const std::string>(std::move(*bytes));
    }
    auto bytes = scoped_whole(path, *read, kind);
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto refused = refusal_of(path, **bytes, kind); !refused) return fail(std::move(refused.error()));
    return bytes;
}

Result<std::string> read_file(const fs::path& path, ReadKind kind) {
    if (!file_read_scope_open()) return read_file_unscoped(path, kind);
    auto bytes = read_file_shared(path, kind);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::string(**bytes);
}

namespace {

// A file this small is read whole when its head is asked for inside a scope: the rest is as good as
// free then, and a later reader of the whole file needs no second read.
constexpr std::uint64_t kWholeOnHeadBytes = 256 * 1024;

// Up to `count` bytes from the start, only as many as the file holds (never a buffer of `count`
// zeroed first for a file of a few bytes).
std::optional<std::string> read_head_unscoped(const fs::path& path, std::size_t count) {
    auto opened = open_for_block_reads(path);
    if (!opened) return std::nullopt;
    std::string head;
    std::size_t filled = 0;
    try {
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, opened->size)));
        // The file may have grown since it was opened: read on past its size, up to the count.
        const bool read = read_to_end(opened->file.get(), head, filled, count);
        note_bytes_read(path, filled);
        if (!read) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    head.resize(std::min(filled, count));
    return head;
}

std::optional<std::string> read_head_scoped(const fs::path& path, std::size_t count, ScopedRead& read) {
    const auto head_of = [count](const std::string& bytes) { return bytes.substr(0, std::min(count, bytes.size())); };
    if (read.bytes && (read.whole || read.bytes->size() >= count)) return head_of(*read.bytes);
    if (read.stamp.size <= std::max<std::uint64_t>(count, kWholeOnHeadBytes)) {
        auto whole = scoped_whole(path, read, ReadKind::Any);
        if (!whole) return std::nullopt;
        return head_of(**whole);
    }
    auto head = read_head_unscoped(path, count);
    if (!head) return std::nullopt;
    read.bytes = std::make_shared<const std::string>(*head);
    read.whole = false;
    keep_scoped_read(path, read);
    return head;
}

}  // namespace

std::optional<std::string> read_head_of_file(const fs::path& path, std::size_t count) {
    if (auto read = scoped_read(path)) return read_head_scoped(path, count, *read);
    return read_head_unscoped(path, count);
}

Result<std::string> read_text(const fs::path& path) {
    if (file_read_scope_open()) {
        auto doc = read_text_doc_shared(path);
        if (!doc) return fail(std::move(doc.error()));
        if (text_doc_reads_as_text(**doc)) return (*doc)->text;
        auto bytes = read_file_shared(path, ReadKind::Text);
        if (!bytes) return fail(std::move(bytes.error()));
        return text_from_bytes(**bytes);
    }
    auto bytes = read_file(path, ReadKind::Text);
    if (!bytes) return fail(std::move(bytes.error()));
    return take_text_from_bytes(std::move(*bytes));
}

namespace {

// White space before the XML declaration would make the declaration invalid: how much to drop.
std::size_t white_space_before_declaration(std::string_view text) {
    const std::size_t ws = leading_white_space(text);
    return ws > 0 && text.substr(ws).starts_with("<?xml") ? ws : 0;
}

}  // namespace

std::string text_from_bytes(std::string_view bytes) {
    std::string_view view = bytes;
    if (view.starts_with(kBom)) view.remove_prefix(kBom.size());
    std::string text = utf8_lossy(view);
    text.erase(0, white_space_before_declaration(text));
    return text;
}

std::string take_text_from_bytes(std::string&& bytes) {
    const std::size_t bom = std::string_view(bytes).starts_with(kBom) ? kBom.size() : 0;
    if (!is_valid_utf8(std::string_view(bytes).substr(bom))) return text_from_bytes(bytes);
    std::string text = std::move(bytes);
    text.erase(0, bom);
    text.erase(0, white_space_before_declaration(text));
    return text;
}

bool text_doc_reads_as_text(const TextDoc& doc) { return !doc.latin1 && white_space_before_declaration(doc.text) == 0; }

TextDoc take_text_doc_from_bytes(std::string&& bytes) {
    if (std::string_view(bytes).starts_with(kBom) || !is_valid_utf8(bytes)) return text_doc_from_bytes(bytes);
    TextDoc doc;
    doc.text = std::move(bytes);
    return doc;
}

namespace {

// A name beside the target that start-up's clean-up takes for a write's leftover.
fs::path write_temp_beside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    const std::string suffix = platform::atomic_write_temp_suffix(
        static_cast<std::uint32_t>(platform::current_process_id()), counter.fetch_add(1));
    return path_with_suffix(path, suffix);
}

// The target's permission bits go to the file that replaces it, as a write in place would keep them.
std::error_code keep_permissions(const fs::path& target, const fs::path& temp) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (ec || !fs::is_regular_file(status)) return {};
    const fs::perms made = fs::status(temp, ec).permissions();
    if (!ec && made == status.permissions()) return {};
    return file_ops().set_permissions(temp, status.permissions());
}

}  // namespace

// The bytes go to a file of their own first, whose size the table checks; only a whole one is
// renamed over the target, so a short write never replaces what the target held.
Status write_file(const fs::path& path, std::string_view bytes) {
    const FileOps& ops = file_ops();
    const fs::path temp = write_temp_beside(path);
    std::error_code ec = ops.write_file(temp, bytes);
    if (!ec) ec = keep_permissions(path, temp);
    if (!ec) ec = ops.rename(temp, path);
    if (ec) {
        (void)ops.remove(temp);
        return fail(io_error(path, ec));
    }
    return {};
}

Status write_text_keep_bom(const fs::path& path, std::string_view text) {
    return write_file(path, bom_kept_bytes(path, text));
}

std::string bom_kept_bytes(const fs::path& path, std::string_view text) {
    const auto head = read_head_of_file(path, kBom.size());
    const bool had_bom = head && *head == kBom;
    if (!had_bom) return std::string(text);
    std::string bytes;
    bytes.reserve(text.size() + 3);
    bytes.append(kBom);
    bytes.append(text);
    return bytes;
}

namespace {

Result<TextDoc> read_text_doc_unscoped(const fs::path& path) {
    auto bytes = read_file_unscoped(path, ReadKind::Text);
    if (!bytes) return fail(std::move(bytes.error()));
    return take_text_doc_from_bytes(std::move(*bytes));
}

}  // namespace

Result<TextDoc> read_text_doc(const fs::path& path) {
    if (!file_read_scope_open()) return read_text_doc_unscoped(path);
    auto doc = read_text_doc_shared(path);
    if (!doc) return fail(std::move(doc.error()));
    return **doc;
}

namespace {

// The doc of the whole file, made from bytes the scope holds or read now. Plain UTF-8 is moved into
// the doc, which then holds the scope's bytes too.
Result<SharedTextDoc> scoped_text_doc(const fs::path& path, ScopedRead& read) {
    if (read.bytes && read.whole) {
        if (auto refused = refusal_of(path, *read.bytes, ReadKind::Text); !refused)
            return fail(std::move(refused.error()));
        read.doc = std::make_shared<const TextDoc>(text_doc_from_bytes(*read.bytes));
        keep_scoped_read(path, read);
        return read.doc;
    }
    auto fresh = read_whole(path, ReadKind::Text);
    if (!fresh) return fail(std::move(fresh.error()));
    auto refused = refusal_of(path, *fresh, ReadKind::Text);
    if (!refused) {
        // Kept all the same: the next reader is refused without reading it again.
        read.bytes = std::make_shared<const std::string>(std::move(*fresh));
        read.whole = true;
        keep_scoped_read(path, read);
        return fail(std::move(refused.error()));
    }
    auto doc = std::make_shared<const TextDoc>(take_text_doc_from_bytes(std::move(*fresh)));
    const bool moved = !doc->bom && !doc->latin1;
    read.bytes = moved ? SharedBytes(doc, &doc->text) : std::make_shared<const std::string>(std::move(*fresh));
    read.whole = true;
    read.doc = doc;
    keep_scoped_read(path, read);
    return doc;
}

}  // namespace

Result<SharedTextDoc> read_text_doc_shared(const fs::path& path) {
    auto read = scoped_read(path);
    if (!read) {
        auto doc = read_text_doc_unscoped(path);
        if (!doc) return fail(std::move(doc.error()));
        return std::make_shared<const TextDoc>(std::move(*doc));
    }
    if (read->doc) return read->doc;
    return scoped_text_doc(path, *read);
}

TextDoc text_doc_from_bytes(std::string_view bytes) {
    TextDoc doc;
    std::string_view view = bytes;
    if (view.starts_with(kBom)) {
        doc.bom = true;
        view.remove_prefix(kBom.size());
    }
    if (is_valid_utf8(view)) {
        doc.text.assign(view);
        return doc;
    }
    doc.latin1 = true;
    doc.text.reserve(view.size() + view.size() / 8);
    for (char c : view) append_utf8(doc.text, static_cast<unsigned char>(c));
    return doc;
}

Result<std::string> encode_text_doc(const TextDoc& doc, std::string_view text, std::string_view name) {
    std::string out;
    out.reserve(text.size() + 3);
    if (doc.bom) out.append(kBom);
    if (!doc.latin1) {
        out.append(text);
        return out;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len;
        const char32_t cp = decode_utf8(text, i, len);
        if (cp > 0xFF) {
            return fail_msg(
                fmt::format(files_texts.not_latin1, name, text.substr(i, len), static_cast<std::uint32_t>(cp)));
        }
        out.push_back(static_cast<char>(cp));
        i += len;
    }
    return out;
}

Status write_text_doc(const fs::path& path, const TextDoc& doc, std::string_view text) {
    auto bytes = encode_text_doc(doc, text, path_display(path));
    if (!bytes) return fail(std::move(bytes.error()));
    return write_file(path, *bytes);
}

// Asked through the file-operation table, so that a test can make the question fail as it can
// make the writes it decides on fail.
namespace {

fs::file_type target_type_of(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    if (file_ops().target_type(path, type)) return fs::file_type::none;
    return type;
}

}  // namespace

bool path_is_file(const fs::path& path) {
    const fs::file_type type = target_type_of(path);
    return type != fs::file_type::none && type != fs::file_type::not_found && type != fs::file_type::directory;
}

bool path_is_folder(const fs::path& path) { return target_type_of(path) == fs::file_type::directory; }

bool path_is_regular_file(const fs::path& path) { return target_type_of(path) == fs::file_type::regular; }

bool path_is_plain_file(const fs::path& path) {
    bool found = false;
    return !plain_file_at(path, found) && found;
}

bool same_lexical_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

bool path_entry_exists(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    return !file_ops().entry_type(path, type) && type != fs::file_type::not_found;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path) {
    const auto bytes = read_head_of_file(path, 24);
    if (!bytes || bytes->size() < 24) return std::nullopt;
    std::array<unsigned char, 24> head{};
    std::copy(bytes->begin(), bytes->end(), head.begin());
    if (head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    return std::pair{be32(16), be32(20)};
}

namespace {

enum class CompKind { Prefix, Root, Normal };
struct Comp {
    CompKind kind;
    std::string_view text;
};

// Splits a path the way Windows reads it: an optional drive or share prefix, a root, then the
// components between separators of either kind. Empty components and "." after the first
// component do not count.
std::vector<Comp> components(std::string_view p) {
    std::vector<Comp> out;
    std::size_t i = 0;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        out.push_back({CompKind::Prefix, p.substr(0, 2)});
        i = 2;
    } else if (p.size() > 2 && is_path_separator(p[0]) && is_path_separator(p[1]) && !is_path_separator(p[2])) {
        // \\server\share
        std::size_t j = 2;
        while (j < p.size() && !is_path_separator(p[j])) ++j;
        if (j < p.size()) {
            ++j;
            while (j < p.size() && !is_path_separator(p[j])) ++j;
        }
        out.push_back({CompKind::Prefix, p.substr(0, j)});
        i = j;
    }
    if (i < p.size() && is_path_separator(p[i])) {
        out.push_back({CompKind::Root, p.substr(i, 1)});
        while (i < p.size() && is_path_separator(p[i])) ++i;
    }
    bool first = out.empty();
    while (i < p.size()) {
        std::size_t j = i;
        while (j < p.size() && !is_path_separator(p[j])) ++j;
        const std::string_view part = p.substr(i, j - i);
        if (!part.empty() && (part != "." || first)) out.push_back({CompKind::Normal, part});
        first = false;
        i = j;
        while (i < p.size() && is_path_separator(p[i])) ++i;
    }
    return out;
}

bool same_component(const Comp& a, const Comp& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == CompKind::Prefix) return iequals_ascii(a.text, b.text);
    if (a.kind == CompKind::Root) return true;
    return a.text == b.text;
}

}  // namespace

std::string to_forward_slashes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string_view drop_leading_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

std::string rel_path_text(std::string_view base, std::string_view path) {
    const auto b = components(base);
    const auto p = components(path);
    bool inside = b.size() <= p.size();
    for (std::size_t k = 0; inside && k < b.size(); ++k) inside = same_component(b[k], p[k]);
    if (!inside) return to_forward_slashes(utf8_lossy(path));
    std::string rest;
    for (std::size_t k = b.size(); k < p.size(); ++k) {
        if (!rest.empty()) rest.push_back('/');
        rest.append(p[k].text);
    }
    return to_forward_slashes(utf8_lossy(rest));
}

std::string rel_path(const fs::path& base, const fs::path& path) {
    return rel_path_text(path_utf8(base), path_utf8(path));
}

std::vector<std::string> rel_paths(const fs::path& base, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(rel_path(base, p));
    return out;
}

std::optional<std::string> collapse_dot_segments(std::string_view text) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto slash = text.find('/', start);
        std::size_t stop = slash == std::string_view::npos ? text.size() : slash;
        std::string_view part = text.substr(start, stop - start);
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    return out;
}

bool contains_colon(std::string_view text) { return text.find(':') != std::string_view::npos; }

std::optional<fs::path> join_below_root(const fs::path& root, std::string_view rest) {
    auto collapsed = collapse_dot_segments(to_forward_slashes(rest));
    if (!collapsed || collapsed->empty() || contains_colon(*collapsed)) return std::nullopt;
    return root / utf8_path(*collapsed);
}

std::optional<fs::path> game_data_ref_path(const fs::path& game_dir, std::string_view rest) {
    return join_below_root(game_dir / "data", rest);
}

std::optional<fs::path> resolve_file_ref(std::string_view reference, const fs::path& base,
                                         const std::optional<fs::path>& game_dir) {
    std::string ref = to_forward_slashes(reference);
    if (ref.starts_with("$data/")) {
        if (!game_dir) return std::nullopt;
        return game_data_ref_path(*game_dir, std::string_view(ref).substr(6));
    }
    if (ref.starts_with("$")) return std::nullopt;
    if (ref.empty()) return base;
    return base / utf8_path(ref);
}

std::string utc_stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto secs = floor<seconds>(when);
    if (secs.time_since_epoch().count() < 0) secs = sys_seconds{};
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{days};
    const hh_mm_ss hms{secs - days};
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::string stamp_to_display(std::string_view s) {
    if (s.size() < 15) return std::string(s);
    return fmt::format(files_texts.stamp_display, s.substr(0, 4), s.substr(4, 2), s.substr(6, 2), s.substr(9, 2),
                       s.substr(11, 2), s.substr(13, 2));
}

std::string utc_now_stamp() { return utc_stamp(std::chrono::system_clock::now()); }

std::vector<platform::FolderEntry> entries_below(const fs::path& folder) {
    std::vector<platform::FolderEntry> found;
    std::vector<fs::path> pending{folder};
    std::vector<platform::FolderEntry> listed;
    while (!pending.empty()) {
        const fs::path at = std::move(pending.back());
        pending.pop_back();
        listed.clear();
        (void)file_ops().list_entries(at, listed);
        for (platform::FolderEntry& entry : listed) {
            if (entry.type == fs::file_type::directory) {
                pending.push_back(std::move(entry.path));
            } else {
                found.push_back(std::move(entry));
            }
        }
    }
    return found;
}

}  // namespace vrn
