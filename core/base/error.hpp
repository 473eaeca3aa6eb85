#pragma once
// The one error type of the core library and the Result alias every operation returns.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vrn {

// The failures a caller decides on. Every other failure only carries its text for the user; no
// caller ever decides on that text.
enum class ErrorCode {
    None,
    MapGone,           // the map is no longer in the library
    StaleWorkingCopy,  // a zipped map's working copy is missing or out of date
    PixelDoesNotFit,   // a density-map pixel's value does not fit the layer's channels
    NotAvailable,      // the feature is not built
    MalformedXml,      // the text to save is not well-formed XML and the user has not confirmed it
    FileChanged,       // the file changed since the user opened it
    LfsPointer,        // the file is a Git LFS pointer: the map was copied without its Git LFS files
    TooLarge,          // the file is past the read limit of its kind, so it was not read
};

// The code's name as the front end receives it beside a refusal ("" for None).
std::string_view error_code_name(ErrorCode code);

struct CoreError {
    enum class Kind { Gdm, Msg, Io, Xml };

    Kind kind = Kind::Msg;
    // Gdm, Msg, Xml: the text. Io: the display text of the path (or context) concerned.
    std::string text;
    // Io only: the I/O error itself. A code of the system or generic category shows the
    // system's message and "(os error N)"; otherwise `io_detail` describes the kind of failure.
    std::error_code io_code;
    std::string io_detail;
    ErrorCode code = ErrorCode::None;
    // A refused value of a form: the name of the field it came from, so that the page can show
    // the message beside that field ("" when the failure is about no one field).
    std::string field{};

    static CoreError gdm(std::string text) { return {Kind::Gdm, std::move(text), {}, {}, {}}; }
    static CoreError msg(std::string text) { return {Kind::Msg, std::move(text), {}, {}, {}}; }
    static CoreError xml(std::string text) { return {Kind::Xml, std::move(text), {}, {}, {}}; }
    // A failure a caller decides on by its code; `text` is what the user sees.
    static CoreError coded(ErrorCode code, std::string text) { return {Kind::Msg, std::move(text), {}, {}, code}; }
    CoreError&& with_code(ErrorCode c) && {
        code = c;
        return std::move(*this);
    }
    CoreError&& with_field(std::string name) && {
        field = std::move(name);
        return std::move(*this);
    }

    // The text the user sees.
    std::string message() const;
    // The text of the I/O error alone (Io form).
    std::string io_text() const;
};

// The text of an allocation the format libraries report as failed, in every reader and writer.
inline constexpr std::string_view out_of_memory_text = "out of memory";

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

// Display text of a path: its bytes as UTF-8, anything that is not valid UTF-8 shown as U+FFFD.
std::string path_display(const std::filesystem::path& path);
// A path as the user reads it in a message: the display text in the system's own separators, so
// that a Windows user sees "C:\maps\map.xml" however the path was joined. Not for stored paths.
std::string path_shown(const std::filesystem::path& path);

// The Io form for a path and a system error.
CoreError io_error(const std::filesystem::path& path, std::error_code code);
// The Io form for a failure that carries no system code; `what` describes its kind.
CoreError io_error(const std::filesystem::path& path, std::string what);
// Same operation under its other name.
inline CoreError io_error_at_path(const std::filesystem::path& path, std::error_code code) {
    return io_error(path, code);
}

// The Io form with errno as the system error.
CoreError io_error_errno(const std::filesystem::path& path);

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<CoreError> fail_msg(std::string text) {
    return std::unexpected(CoreError::msg(std::move(text)));
}
// A refusal of the value of one form field, named as the page names that field.
inline std::unexpected<CoreError> fail_field(std::string field, std::string text) {
    return std::unexpected(CoreError::msg(std::move(text)).with_field(std::move(field)));
}
inline std::unexpected<CoreError> fail_coded(ErrorCode code, std::string text) {
    return std::unexpected(CoreError::coded(code, std::move(text)));
}

}  // namespace vrn
