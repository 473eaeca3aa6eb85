#include "core/base/error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view os_error = "{} (os error {})";
    std::string_view unknown_io = "unknown I/O error";
    std::string_view gdm = "GDM: {}";
    std::string_view io = "{}: {}";
    std::string_view xml = "XML: {}";
} texts;

}  // namespace

std::string CoreError::io_text() const {
    if (io_code && (io_code.category() == std::system_category() ||
                    io_code.category() == std::generic_category())) {
        return fmt::format(texts.os_error, io_code.message(), io_code.value());
    }
    if (!io_detail.empty()) return io_detail;
    if (io_code) return io_code.message();
    return std::string(texts.unknown_io);
}

std::string CoreError::message() const {
    switch (kind) {
        case Kind::Gdm: return fmt::format(texts.gdm, text);
        case Kind::Msg: return text;
        case Kind::Io: return fmt::format(texts.io, text, io_text());
        case Kind::Xml: return fmt::format(texts.xml, text);
    }
    return text;
}

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

CoreError io_error(const std::filesystem::path& path, std::error_code code) {
    return {CoreError::Kind::Io, path_display(path), code, {}, {}};
}

CoreError io_error(const std::filesystem::path& path, std::string what) {
    return {CoreError::Kind::Io, path_display(path), {}, std::move(what), {}};
}

CoreError io_error_errno(const std::filesystem::path& path) {
    return io_error(path, std::error_code(errno, std::system_category()));
}

}  // namespace vrn
