#include "core/store/mapentry.hpp"
#include "core/base/pathtext.hpp"

#include <algorithm>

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
    for (std::string* text : {&entry.title, &entry.author, &entry.version}) *text = capped_entry_text(std::move(*text));
}

fs::path library_path(std::string_view text) { return utf8_path(text); }

}  // namespace vrn
