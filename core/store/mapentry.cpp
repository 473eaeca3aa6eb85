#include "core/store/mapentry.hpp"
#include "core/base/numbers.hpp"
#include "core/base/pathtext.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/unicode.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string capped_entry_text(std::string text) {
    if (text.size() <= kEntryTextMaxBytes) return text;
    std::size_t cut = kEntryTextMaxBytes - kEllipsis.size();
    // Never inside a character: back to the first byte of the one the cut falls in.
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    text.resize(cut);
    text += kEllipsis;
    return text;
}

void cap_entry_texts(MapEntry& entry) {
    for (std::string* text : {&entry.title, &entry.author, &entry.version, &entry.desc_version})
        *text = capped_entry_text(std::move(*text));
}

namespace {

// The first descVersion of each game's mods, newest first: FS22 mods are written from 60 on, the
// current game's from 90.
constexpr struct {
    unsigned first;
    std::optional<std::string_view> game;
} desc_version_games[] = {
    {90, std::nullopt},
    {60, "FS22"},
    {0, "FS19 or older"},
};

// The same by the shapes file's version: FS22's editor writes version 7, the current one 10.
constexpr struct {
    std::uint32_t first;
    std::optional<std::string_view> game;
} shapes_version_games[] = {
    {10, std::nullopt},
    {7, "FS22"},
    {0, "FS19 or older"},
};

// The same by the major version of the editor that exported an i3d: each game has its own.
constexpr struct {
    unsigned first;
    std::optional<std::string_view> game;
} editor_version_games[] = {
    {10, std::nullopt},
    {9, "FS22"},
    {0, "FS19 or older"},
};

}  // namespace

std::optional<std::string_view> older_game_of_desc_version(std::string_view desc_version) {
    const auto value = read_game_u32(desc_version);
    if (!value) return std::nullopt;
    for (const auto& row : desc_version_games)
        if (*value >= row.first) return row.game;
    return std::nullopt;
}

std::optional<std::string_view> older_game_of_shapes_version(std::uint32_t version) {
    for (const auto& row : shapes_version_games)
        if (version >= row.first) return row.game;
    return std::nullopt;
}

std::optional<std::string_view> older_game_of_editor_version(std::string_view version) {
    const std::string_view text = trim_white_space(version);
    unsigned major = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), major);
    if (ec != std::errc() || (end != text.data() + text.size() && *end != '.')) return std::nullopt;
    for (const auto& row : editor_version_games)
        if (major >= row.first) return row.game;
    return std::nullopt;
}

}  // namespace vrn
