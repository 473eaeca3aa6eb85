#pragma once
// The display texts that items added by a sync name ("$l10n_" references), written the way the
// target map keeps its texts: inline under modDesc.xml's "l10n", or into each of the translation
// files its "filenamePrefix" names, in that file's language.

#include <set>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/sync/state.hpp"

namespace vrn {

// What the sync is told when the map's translation files are not there to receive the texts.
inline constexpr std::string_view no_translation_files_text =
    "No translation files found at {}_*.xml; the new names will show as missing texts in game.";
// A prefix that is absolute or leads out of the map folder: nothing may be written there.
inline constexpr std::string_view translation_prefix_outside_text =
    "modDesc.xml names its translation files at {}, which lies outside the map folder; no texts were added.";

// Adds every name the map lacks, with the pack's texts, to the documents of the state's cache:
// modDesc.xml, or the translation files (then modDesc.xml stays as it is). Names the pack has no
// text for are left out. Nothing is written to disk; a read, parse or insertion failure, or a
// prefix outside the map folder, comes back as the error and changes no document.
Status add_texts_to_moddesc(SyncState& state, const std::set<std::string>& names);

}  // namespace vrn
