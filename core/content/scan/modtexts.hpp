#pragma once
// A mod's translated texts as its descriptor declares them under "l10n": written inline, one
// "text" element per text with one child per language, and in the mod's own text files named by
// a "filenamePrefix" and a language code. The content scan gives items their texts and English
// titles from this table; the map check reads the same table.

#include "core/content/records.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Every text of the mod in every language (language code -> text name -> text). Never fails:
// an unreadable or malformed descriptor gives the empty table, an unreadable or malformed text
// file adds nothing (not even its language). Text files are applied after the inline texts, in
// the order of their lower-cased paths, each replacing values set before it.
PackTexts read_l10n_texts(const MapFiles& map, const FileIndex& index);

}  // namespace vrn
