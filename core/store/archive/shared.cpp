/*
 * Opens a zip through libzip over a buffered stdio stream, and turns libzip's errors and entry
 * names into the program's own values. When libzip fails to open the zip, zip_text supplies the
 * reason and zip_error puts the path in front of it. That text is taken before zip_error_fini,
 * which frees what the error holds. relative_depth needs no archive and judges a name by its text
 * alone.
 */
#include "core/store/archive/shared.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

Result<CopySource> open_zip_for_copy(const fs::path& zip, int flags) {
    CopySource opened{std::make_unique<char[]>(kBlock), nullptr};
    auto regular = open_regular_file(zip);
    if (!regular) return fail(std::move(regular.error()));
    std::FILE* file = regular->file.release();
    // The buffer must be set before the first read. It lives on the heap, so its address stays the
    // same when the CopySource is moved.
    std::setvbuf(file, opened.buffer.get(), _IOFBF, kBlock);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source == nullptr) {
        // No source has taken the file over yet, so it is closed by hand.
        std::fclose(file);
        CoreError e = zip_error(zip, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller; freeing it also closes the file it
        // owns.
        zip_source_free(source);
        CoreError e = zip_error(zip, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);
    opened.archive.reset(archive);
    return opened;
}

std::string zip_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : std::string(unknown_zip_error_text);
}

std::string archive_error_text(zip_t* archive) { return zip_text(zip_get_error(archive)); }

std::optional<int> relative_depth(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && is_path_separator(name.front())) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return std::nullopt;
    }
    int depth = 0;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = pos;
        while (end < name.size() && !is_path_separator(name[end])) ++end;
        const std::string_view part = name.substr(pos, end - pos);
        if (part == "..") {
            // Checked at each step, not only at the end: "a/../b" goes 1, 0, 1 and gives 1, while
            // "../a" drops to -1 and is refused though it would end at 0.
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        // Steps past the separator; after the last part this exceeds the size and ends the loop.
        pos = end + 1;
    }
    return depth;
}

std::optional<std::string> entry_name(zip_t* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) return std::nullopt;
    const std::string_view name(raw);
    return is_valid_utf8(name) ? std::string(name) : utf8_lossy(name);
}

}  // namespace vrn::archive_parts

namespace vrn {

CoreError zip_error(const fs::path& path, std::string_view reason) {
    using namespace archive_parts;
    return CoreError::msg(fmt::format(archive_texts.zip_failed, path_display(path), reason));
}

}  // namespace vrn
