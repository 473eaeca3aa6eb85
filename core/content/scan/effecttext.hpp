#pragma once
// Rewrites of a motion path effect entry copied into an item: file references made to point at
// the files as the library stores them, and the type lists cut down to the names that may exist
// in a target map. Every byte outside a rewritten match stays as it was.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/content/scancontext.hpp"

namespace vrn {

struct EffectPatterns;  // the three compiled patterns, kept out of this header

// What the rewrites read: the map's listing and the names of the map's own crops and fill types
// (upper case). The patterns are compiled when the rewriter is made, once per effects step.
struct EffectRewriter {
    const ScanContext& ctx;
    const std::unordered_set<std::string>& crop_names;
    const std::unordered_set<std::string>& fill_names;
    std::shared_ptr<const EffectPatterns> patterns;

    bool is_new(std::string_view upper_name) const;
};

EffectRewriter make_effect_rewriter(const ScanContext& ctx, const std::unordered_set<std::string>& crop_names,
                                    const std::unordered_set<std::string>& fill_names);

// Each filename attribute of the map's own files (not "$..."), resolved against the file `from`,
// becomes filename="listed/path" when the map lists the file.
std::string rewrite_filenames(const EffectRewriter& rw, std::string_view text, std::string_view from);

// Each fruitTypes/fillTypes list keeps `name` and the base-game names, dropping the map's other
// new names; a list that would become empty stays as it was.
std::string keep_own_or_base_names(const EffectRewriter& rw, std::string_view text, std::string_view name);

// Each fruitTypes/fillTypes list keeps only `name`; a list without it disappears.
std::string keep_only_name(const EffectRewriter& rw, std::string_view text, std::string_view name);

// When some empty effectMaterial line serves `name` (lists it, or lists no types), the lines that
// do not are removed with their line ends; otherwise the text comes back unchanged.
std::string prune_effect_materials(const EffectRewriter& rw, std::string_view text, std::string_view name);

}  // namespace vrn
