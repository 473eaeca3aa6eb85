/*
 * Turns a language code into a label that shows both name and code, by a lookup in a fixed table.
 */
#include "core/checks/map/languages.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace vrn {

namespace {

// The languages the game ships texts for, by the codes its l10n files use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kLanguages{{
    {"en", "English"},
    {"de", "German"},
    {"fr", "French"},
    {"es", "Spanish"},
    {"it", "Italian"},
    {"pl", "Polish"},
    {"cz", "Czech"},
    {"ru", "Russian"},
    {"br", "Portuguese (Brazil)"},
    {"pt", "Portuguese"},
    {"nl", "Dutch"},
    {"hu", "Hungarian"},
    {"jp", "Japanese"},
    {"kr", "Korean"},
    {"ct", "Chinese (traditional)"},
    {"cs", "Chinese (simplified)"},
    {"tr", "Turkish"},
    {"ro", "Romanian"},
    {"da", "Danish"},
    {"fi", "Finnish"},
    {"no", "Norwegian"},
    {"sv", "Swedish"},
    {"ea", "Spanish (Latin America)"},
    {"fc", "French (Canada)"},
    {"uk", "Ukrainian"},
}};

}  // namespace

// The codes are the game's own, not the ISO ones: "cz" gives "Czech (cz)", while "cs" gives
// "Chinese (simplified) (cs)". The comparison is exact, so "DE" comes back as "DE". When adding a
// language, raise the array's size too, or the table will not compile.
std::string language_label(std::string_view code) {
    for (const auto& [known, name] : kLanguages) {
        if (code == known) return fmt::format("{} ({})", name, code);
    }
    return std::string(code);
}

}  // namespace vrn
