#include "core/base/error.hpp"

#include <cerrno>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "core/base/datadir.hpp"
#include "core/base/mapnaming.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "platform/errors.hpp"
#include "platform/inuse.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view os_error = "{} (os error {})";
    std::string_view unknown_io = "unknown I/O error";
    std::string_view gdm = "GDM: {}";
    std::string_view io = "{}: {}";
    std::string_view xml = "XML: {}";
    std::string_view disk_full =
        "The disk holding {} is full, so {} could not be written (os error {}). Free some space on that disk, "
        "then try again.";
    std::string_view quota_full =
        "Your disk quota on the disk holding {} is used up, so {} could not be written (os error {}). Free some "
        "space there, then try again.";
    std::string_view held_open =
        "{} is open in another program (the game or GIANTS Editor?), which keeps it from being changed: close that "
        "program and try again.";
    std::string_view unnamed_disk_full =
        "A disk is full, so a file could not be written (os error {}). Free some space, then try again.";
} error_texts;

bool is_system_code(const std::error_code& code) {
    return code.category() == std::system_category() || code.category() == std::generic_category();
}

enum class FullDisk { No, Disk, Quota };

// Compared as a condition: a system's own disk-full codes (Windows has two) mean the same. A full
// quota is a full disk too, where the system has quotas (MinGW's errno has no EDQUOT, and std::errc
// no name for it).
FullDisk full_disk_of(const std::error_code& code) {
    if (code.default_error_condition() == std::errc::no_space_on_device) return FullDisk::Disk;
#ifdef EDQUOT
    if (code.value() == EDQUOT) return FullDisk::Quota;
#endif
    return FullDisk::No;
}

// A write that failed for want of space: said as such, with the folder whose disk it is, since the
// system's own words ("No space left on device") name neither.
std::optional<std::string> disk_full_message(const CoreError& error) {
    if (!error.io_code || !is_system_code(error.io_code)) return std::nullopt;
    const FullDisk full = full_disk_of(error.io_code);
    if (full == FullDisk::No) return std::nullopt;
    const int value = error.io_code.value();
    if (error.text.empty()) return fmt::format(error_texts.unnamed_disk_full, value);
    // The text is the path's display form; a bare name lies in the current folder.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(utf8_path(error.text), ec);
    const std::string folder = ec ? std::string(".") : path_utf8(file.parent_path());
    if (full == FullDisk::Disk) return fmt::format(error_texts.disk_full, folder, error.text, value);
    return fmt::format(error_texts.quota_full, folder, error.text, value);
}

}  // namespace

std::string CoreError::io_text() const {
    if (io_code && is_system_code(io_code)) {
        return fmt::format(error_texts.os_error, io_code.message(), io_code.value());
    }
    if (!io_detail.empty()) return io_detail;
    if (io_code) return io_code.message();
    return std::string(error_texts.unknown_io);
}

std::string CoreError::message() const {
    switch (kind) {
        case Kind::Gdm: return fmt::format(error_texts.gdm, text);
        case Kind::Msg: return text;
        case Kind::Io:
            if (auto full = disk_full_message(*this)) return std::move(*full);
            return fmt::format(error_texts.io, text, io_text());
        case Kind::Xml: return fmt::format(error_texts.xml, text);
    }
    return text;
}

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path_utf8(path)); }

namespace {

std::string path_shown_whole(const std::filesystem::path& path) {
    std::filesystem::path shown = path;
    return path_display(shown.make_preferred());
}

}  // namespace

std::string path_shown(const std::filesystem::path& path) {
    if (auto relative = map_relative_name(path)) return utf8_lossy(*relative);
    return path_shown_whole(path);
}

CoreError io_error(const std::filesystem::path& path, std::error_code code) {
    // A file of a data folder that was moved away fails for that reason, whatever the system says.
    if (outside_held_data_folder(path))
        if (Status held = check_data_folder(); !held) return std::move(held.error());
    const std::error_code portable = platform::portable_error(code);
    // Windows refuses a file another program holds open as if access were denied; said as such,
    // the user knows what to do (a zip held by the game is told so too).
    const auto condition = portable.default_error_condition();
    if ((condition == std::errc::permission_denied || condition == std::errc::device_or_resource_busy) &&
        platform::file_held_open_elsewhere(path))
        return CoreError::msg(fmt::format(error_texts.held_open, path_shown(path)));
    // A full disk's sentence names the folder whose disk it is: the path is kept whole for it.
    const bool full = is_system_code(portable) && full_disk_of(portable) != FullDisk::No;
    return {CoreError::Kind::Io, full ? path_shown_whole(path) : path_shown(path), portable, {}, {}};
}

CoreError io_error(const std::filesystem::path& path, std::string what) {
    return {CoreError::Kind::Io, path_shown(path), {}, std::move(what), {}};
}

CoreError io_error_errno(const std::filesystem::path& path) {
    return io_error(path, std::error_code(errno, std::generic_category()));
}

namespace {

// Indexed by ErrorCode, in its order.
constexpr std::string_view error_code_names[] = {
    "",
    "map_gone",
    "stale_working_copy",
    "pixel_does_not_fit",
    "not_available",
    "malformed_xml",
    "file_changed",
    "lfs_pointer",
    "too_large",
};
static_assert(std::size(error_code_names) == static_cast<std::size_t>(ErrorCode::TooLarge) + 1);

}  // namespace

std::string_view error_code_name(ErrorCode code) { return error_code_names[static_cast<std::size_t>(code)]; }

}  // namespace vrn
