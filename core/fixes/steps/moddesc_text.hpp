#pragma once
// The text fixes of the mod descriptor: its titles, version, l10n texts and CDATA descriptions
// tidied (mod_desc_text), the English language file completed from the other languages, and
// map descriptions without German given a copy of the English text (texts).
//
// Plan sides read the files and never fail; apply sides read everything again, record every file
// in the open backup before writing it and write it back in the form it was read in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/textedits.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// The descriptor's text with its safe corrections, what they are (path "modDesc.xml") and what
// was found but left alone.
struct ModDescTextFix {
    std::string text;
    std::vector<FixNote> items;
    std::vector<FixNote> notes;
};

// Works the corrections out on the descriptor's text (byte-order mark already removed): titles
// that repeat the English one removed, the version written a.b.c.d with a at least 1, l10n texts
// without English completed, tabs and deep indentation out of CDATA texts. Fails only when the
// text, or the text after its first corrections, does not parse.
Result<ModDescTextFix> edit_xml_texts(std::string_view text);
// The same with the text's document parsed already.
Result<ModDescTextFix> edit_xml_texts(std::string_view text, const XmlDocument& doc);

// The English language file completed with the keys other language files have.
struct L10nFile {
    std::filesystem::path path;
    std::string text;
    std::vector<FixNote> items;  // one per language the copied texts come from
};

struct L10nCompletion {
    std::vector<FixNote> notes;
    std::optional<L10nFile> file;
};

// The completion of the English file of the descriptor's l10n filenamePrefix family. Never fails:
// what cannot be read gives what was found so far (usually nothing).
L10nCompletion fix_l10n_texts(const std::filesystem::path& map_dir, std::string_view descriptor);
// The same with the descriptor's document.
L10nCompletion fix_l10n_texts(const std::filesystem::path& map_dir, const XmlDocument& descriptor);

// mod_desc_text: what changes, and what is left alone and why (the author note among them).
std::vector<FixNote> plan_mod_desc_text(const std::filesystem::path& map_dir);
std::vector<FixNote> author_note(const std::filesystem::path& map_dir);
// Writes the corrected descriptor and the completed English file; the number of texts corrected.
Result<std::uint64_t> apply_mod_desc_text(const std::filesystem::path& map_dir, Backup& backup);

// texts: one German entry to add after an English description.
struct DescriptionCopy {
    std::string insertion;
    std::size_t offset = 0;
    std::string note;
};

std::vector<DescriptionCopy> find_missing_descriptions(std::string_view text);
// The same with the text's document parsed already.
std::vector<DescriptionCopy> find_missing_descriptions(std::string_view text, const XmlDocument& doc);
std::vector<FixNote> plan_texts(const std::filesystem::path& map_dir);
// The number of German descriptions added.
Result<std::uint64_t> apply_texts(const std::filesystem::path& map_dir, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_mod_desc_text(FixPlanning& planning);
Result<FixDone> run_step_mod_desc_text(const FixRunInputs& in);
inline constexpr FixTableRow kModDescTextRow{
    kFixModDescText,
    FixPhase::Direct,
    0,
    true,
    "Tidy the texts in modDesc.xml",
    "The safe corrections ModHub asks for: a version written as four numbers starting at 1, tabs and leading spaces taken out of descriptions, translated titles that are the same as the English one removed, and texts that only exist in another language's l10n file copied to the English one. Capital letters and the author name stay yours to change.",
    plan_step_mod_desc_text,
    run_step_mod_desc_text};

Result<std::optional<FixPlanStep>> plan_step_texts(FixPlanning& planning);
Result<FixDone> run_step_texts(const FixRunInputs& in);
inline constexpr FixTableRow kTextsRow{
    kFixTexts,
    FixPhase::Direct,
    0,
    true,
    "Add the map description in German",
    "ModHub wants every map description in English and German. A description without German gets a copy of the English text, which German players see anyway until it is translated.",
    plan_step_texts,
    run_step_texts};

}  // namespace vrn
