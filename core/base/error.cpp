#include "core/base/error.hpp"

#include <cerrno>

#include "core/base/unicode.hpp"

namespace vrn {

std::string CoreError::io_text() const {
    if (io_code && (io_code.category() == std::system_category() ||
                    io_code.category() == std::generic_category())) {
        return io_code.message() + " (os error " + std::to_string(io_code.value()) + ")";
    }
    if (!io_detail.empty()) return io_detail;
    if (io_code) return io_code.message();
    return "unknown I/O error";
}

std::string CoreError::message() const {
    switch (kind) {
        case Kind::Gdm: return "GDM: " + text;
        case Kind::Msg: return text;
        case Kind::Io: return text + ": " + io_text();
        case Kind::Xml: return "XML: " + text;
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
