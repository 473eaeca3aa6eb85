/*
 * Reads zip archives through libzip and turns its failures into messages that name the archive.
 * open_zip hands a file stream over to a read-only archive handle, which ZipArchive owns and
 * discards at the end of its life. Entries are addressed by index: find turns a name into one,
 * stat gives the declared sizes, and read checks those before it inflates anything and again while
 * it does. The name clash functions compare whole archives' name lists, and read_zip_entry chains
 * open, find and read for a single entry.
 */
#include "core/formats/zipread.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "platform/files.hpp"

namespace vrn {
namespace {

// What this module says to the user.
constexpr struct {
    // Filled with the archive path and libzip's reason, or in read with the entry name and the
    // reason, where io_error is given the path separately.
    std::string_view failed = "{}: {}";
    std::string_view entry_failed = "{}: {}: {}";
    std::string_view too_large = "{}: the entry {} is larger than {} bytes.";
    // The rule in brackets is plain text, while the number before it comes from
    // zip_entry_size_limit; a change to that limit must be repeated in this wording.
    std::string_view too_packed =
        "{}: the entry {} declares {} bytes unpacked from {} compressed bytes, more than the {} bytes allowed for "
        "it (100 times its compressed size, at least 1 GiB). It was not read, as such an entry is taken for a zip "
        "bomb; repack the zip if the file is genuine.";
    std::string_view longer = "{}: the entry holds more bytes than the {} it declares";
    std::string_view shorter = "{}: the entry holds {} bytes, but declares {}";
    std::string_view name_twice =
        "{} holds two entries named {}, so it is not clear which one is the file; repack the zip so that every "
        "file is in it once.";
    std::string_view names_alike =
        "{} holds the entries {} and {}, whose names differ only in letter case or separators and so name one "
        "file; repack the zip so that every file is in it once.";
} zipread_texts;

// The returned string is a copy, because libzip's text can belong to the error object and goes
// away with zip_error_fini.
std::string zip_error_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : std::string(unknown_zip_error_text);
}

// Names come decoded by libzip's guess (UTF-8 when valid or marked, else CP437). A name that is
// marked UTF-8 but is not is shown with replacement characters rather than passed on broken.
std::string decoded_name(const char* raw) {
    // libzip gives null for a name it cannot fetch, such as one at an index out of range; that
    // becomes an empty name.
    if (raw == nullptr) return {};
    const std::string_view name(raw);
    return is_valid_utf8(name) ? std::string(name) : utf8_lossy(name);
}

// One key for the names that name one file on Windows.
std::string zip_clash_key(std::string_view name) {
    // "Maps\A.xml" and "maps/a.xml" both become "maps/a.xml". The key serves comparison only;
    // messages show the names as decoded.
    std::string key = to_lower_unicode(name);
    std::ranges::replace(key, '\\', '/');
    return key;
}

// Lets a unique_ptr close an opened entry on every return path of read and read_head.
struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Discarding closes the archive without writing anything back, and with it the source and the file
// stream it took over.
void ZipArchive::Close::operator()(::zip* z) const { zip_discard(z); }

ZipArchive::ZipArchive(std::unique_ptr<::zip, Close> archive, std::filesystem::path path)
    : archive_(std::move(archive)), path_(std::move(path)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> open_zip(const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    if (!opened) return fail(std::move(opened.error()));
    // From here the stream has no owning object: it must be closed by hand until a zip source has
    // taken it over.
    std::FILE* file = opened->file.release();
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 make the source cover the whole file.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source == nullptr) {
        std::fclose(file);
        // The message is built before zip_error_fini, which frees what the error holds.
        std::string text = fmt::format(zipread_texts.failed, path_display(path), zip_error_text(&error));
        zip_error_fini(&error);
        return fail_msg(std::move(text));
    }
    ::zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // A failed open leaves the source with the caller; after a successful one the archive owns it,
    // and freeing it here as well would release it twice.
    if (archive == nullptr) {
        zip_source_free(source);  // closes the file
        std::string text = fmt::format(zipread_texts.failed, path_display(path), zip_error_text(&error));
        zip_error_fini(&error);
        return fail_msg(std::move(text));
    }
    zip_error_fini(&error);
    return ZipArchive(std::unique_ptr<::zip, ZipArchive::Close>(archive), path);
}

// libzip reports a failure as a negative count, which is turned into 0 so that loops over the
// entries do nothing.
std::size_t ZipArchive::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string ZipArchive::entry_name(std::size_t index) const {
    return decoded_name(zip_get_name(archive_.get(), index, ZIP_FL_ENC_GUESS));
}

Result<ZipEntryStat> ZipArchive::stat(std::size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_GUESS, &st) != 0) {
        return fail_msg(
            fmt::format(zipread_texts.failed, path_display(path_), zip_error_text(zip_get_error(archive_.get()))));
    }
    ZipEntryStat out;
    out.name = decoded_name(st.name);
    out.size = st.size;
    out.compressed_size = st.comp_size;
    out.crc = st.crc;
    out.method = st.comp_method;
    out.encrypted = st.encryption_method != ZIP_EM_NONE;
    // Directories are recognised by the trailing slash of their name alone; the empty test keeps
    // back() off an empty string.
    out.is_dir = !out.name.empty() && out.name.back() == '/';
    return out;
}

// Linear scan in archive order, so the first of several matching entries wins. Only ASCII case is
// ignored: "MODDESC.XML" finds "modDesc.xml", but a backslash does not match a slash.
std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
    const std::size_t count = entry_count();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string entry = entry_name(i);
        if (entry.size() == name.size() && iequals_ascii(entry, name)) return i;
    }
    return std::nullopt;
}

Result<std::string> ZipArchive::read(std::size_t index, std::uint64_t max_bytes) const {
    auto st = stat(index);
    if (!st) return fail(std::move(st.error()));
    const std::string& name = st->name;
    auto too_large = [&] {
        return fail_msg(fmt::format(zipread_texts.too_large, path_display(path_), name, max_bytes));
    };
    // Both limits are tested against the declared size before the entry is opened, so an entry
    // refused here costs no inflating.
    if (st->size > max_bytes) return too_large();
    if (const std::uint64_t limit = zip_entry_size_limit(st->compressed_size); st->size > limit) {
        return fail_msg(
            fmt::format(zipread_texts.too_packed, path_display(path_), name, st->size, st->compressed_size, limit));
    }

    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) {
        return fail_msg(fmt::format(zipread_texts.entry_failed, path_display(path_), name,
                                    zip_error_text(zip_get_error(archive_.get()))));
    }

    // The declared size is only a claim: the buffer grows with what really inflates, and reading
    // goes on one byte past the claim so that a longer stream is caught. Reading to the end also
    // lets libzip compare the CRC-32 and the size with the central directory.
    constexpr std::uint64_t min_chunk = 64 * 1024;
    const std::uint64_t declared = st->size;
    std::string data;
    std::uint64_t length = 0;
    for (;;) {
        // The bytes still missing from the claim plus one. With 10 declared bytes the first round
        // asks for 11; after 10 arrive, the next asks for 1 and gets 0 at a proper end.
        const std::uint64_t room = declared - std::min(length, declared) + 1;
        // Chunks start at 64 KiB and then match what has been read, so full reads take the total
        // to 64, 128, 256 KiB and so on. A huge claim thus allocates nothing in advance.
        const std::uint64_t want = std::min(room, std::max(min_chunk, length));
        data.resize(static_cast<std::size_t>(length + want));
        const zip_int64_t n = zip_fread(file.get(), data.data() + length, want);
        if (n < 0) {
            // Read errors are kept on the entry's handle, not on the archive's, unlike the error
            // of a failed zip_fopen_index.
            const std::string why = zip_error_text(zip_file_get_error(file.get()));
            return fail(io_error(path_, fmt::format(zipread_texts.failed, name, why)));
        }
        if (n == 0) break;
        length += static_cast<std::uint64_t>(n);
        // The declared size is at most max_bytes by now and a round reads at most one byte past
        // it, so this applies only when the two are equal; otherwise the next test reports the
        // extra byte.
        if (length > max_bytes) return too_large();
        if (length > declared) {
            return fail(io_error(path_, fmt::format(zipread_texts.longer, name, declared)));
        }
    }
    // libzip checks the CRC-32 at the end but not a stream that stops short of its claim.
    if (length != declared) {
        return fail(io_error(path_, fmt::format(zipread_texts.shorter, name, length, declared)));
    }
    // Cuts off the unfilled tail; the last round had made room for at least one byte that never
    // came.
    data.resize(static_cast<std::size_t>(length));
    return data;
}

// Reads no further than count bytes and applies none of the size checks of read. An entry shorter
// than count gives all it has, and a failure to open or inflate gives none.
std::optional<std::string> ZipArchive::read_head(std::size_t index, std::size_t count) const {
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) return std::nullopt;
    std::string head(count, '\0');
    std::size_t length = 0;
    // One zip_fread may deliver less than asked for, so it is repeated until the head is full or
    // the entry ends.
    while (length < count) {
        const zip_int64_t n = zip_fread(file.get(), head.data() + length, count - length);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    head.resize(length);
    return head;
}

Result<std::vector<std::string>> zip_entry_names(const std::filesystem::path& path) {
    auto zip = open_zip(path);
    if (!zip) return fail(std::move(zip.error()));
    std::vector<std::string> names;
    const std::size_t count = zip->entry_count();
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) names.push_back(zip->entry_name(i));
    return names;
}

std::optional<ZipNameClash> find_zip_name_clash(std::span<const std::string> names) {
    std::unordered_map<std::string, std::size_t> seen;  // key -> index of its first entry
    seen.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // emplace leaves an existing key alone and returns its element, so first->second is the
        // index of the earlier name. For "a", "B", "b" the result is {"B", "b"}, and later clashes
        // are not looked for.
        if (const auto [first, fresh] = seen.emplace(zip_clash_key(names[i]), i); !fresh) {
            return ZipNameClash{names[first->second], names[i]};
        }
    }
    return std::nullopt;
}

std::optional<ZipNameClash> find_zip_name_clash(const ZipArchive& zip) {
    std::vector<std::string> names;
    names.reserve(zip.entry_count());
    for (std::size_t i = 0; i < zip.entry_count(); ++i) names.push_back(zip.entry_name(i));
    return find_zip_name_clash(names);
}

Status check_zip_names_unique(const ZipArchive& zip) {
    const auto clash = find_zip_name_clash(zip);
    if (!clash) return {};
    const std::string shown = path_display(zip.path());
    // Identical names get their own message, as showing the same name twice as a difference in
    // case or separators would mislead.
    if (clash->first == clash->second) return fail_msg(fmt::format(zipread_texts.name_twice, shown, clash->first));
    return fail_msg(fmt::format(zipread_texts.names_alike, shown, clash->first, clash->second));
}

Result<std::optional<std::string>> read_zip_entry(const std::filesystem::path& path, std::string_view name,
                                                  std::uint64_t max_bytes) {
    auto zip = open_zip(path);
    if (!zip) return fail(std::move(zip.error()));
    const auto index = zip->find(name);
    // A missing entry is a success holding an empty optional; errors are kept for archives that
    // cannot be opened and entries that cannot be read.
    if (!index) return std::optional<std::string>();
    auto bytes = zip->read(*index, max_bytes);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace vrn
