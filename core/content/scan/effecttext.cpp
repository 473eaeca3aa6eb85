#include "core/content/scan/effecttext.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"

namespace vrn {

// RE2's \s and \b know ASCII only: white space is spelled out as Unicode White_Space, and each
// word boundary is checked on the decoded neighbour of the match (see boundary_ok).
struct EffectPatterns {
    RE2 file_ref;
    RE2 type_list;
    RE2 material_line;
};

namespace {

#define VRN_EFFECT_WS \
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}]*)"
// filename = "value", the value neither empty nor a game path.
constexpr std::string_view kFileRef = "filename" VRN_EFFECT_WS "=" VRN_EFFECT_WS R"re("([^"$][^"]*)")re";
// fruitTypes / fillTypes = "tokens".
constexpr std::string_view kTypeList = "(fruitTypes|fillTypes)" VRN_EFFECT_WS "=" VRN_EFFECT_WS R"re("([^"]*)")re";
// A whole empty effectMaterial element with the blanks before it and the blanks and one line end after.
constexpr std::string_view kMaterialLine = R"re([ \t]*<effectMaterial([^>]*/>)[ \t]*\r?\n?)re";
#undef VRN_EFFECT_WS

RE2::Options pattern_options() {
    RE2::Options o;
    o.set_log_errors(false);
    return o;
}

// Whether the code point ending just before `pos` is a word character.
struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    re2::StringPiece groups[3];
};

// Where the pattern's leading word boundary must hold: before the match for the name patterns,
// after "<effectMaterial" (the start of group 1) for the material line.
enum class Boundary { BeforeMatch, BeforeGroup1 };

bool boundary_ok(std::string_view text, const Match& m, Boundary where) {
    if (where == Boundary::BeforeMatch) return !word_char_before(text, m.start);
    return !word_char_at(text, static_cast<std::size_t>(m.groups[1].data() - text.data()));
}

// Every non-overlapping match from the start of the text, leftmost first.
std::vector<Match> all_matches(const RE2& re, std::string_view text, Boundary where) {
    std::vector<Match> out;
    const re2::StringPiece input(text.data(), text.size());
    const int groups = std::min(3, 1 + re.NumberOfCapturingGroups());
    std::size_t at = 0;
    while (at <= text.size()) {
        Match m;
        if (!re.Match(input, at, text.size(), RE2::UNANCHORED, m.groups, groups)) break;
        m.start = static_cast<std::size_t>(m.groups[0].data() - text.data());
        m.end = m.start + m.groups[0].size();
        if (!boundary_ok(text, m, where)) {
            at = m.start + 1;
            continue;
        }
        out.push_back(m);
        at = m.end > m.start ? m.end : m.end + 1;
    }
    return out;
}

std::string_view group(const Match& m, int i) { return {m.groups[i].data(), m.groups[i].size()}; }

// Copies the text, putting the callback's text (or the match itself, for none) in place of each match.
std::string replace_all(std::string_view text, const std::vector<Match>& matches,
                        const std::function<std::optional<std::string>(const Match&)>& replace) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Match& m : matches) {
        out.append(text.substr(copied, m.start - copied));
        if (auto with = replace(m))
            out.append(*with);
        else
            out.append(text.substr(m.start, m.end - m.start));
        copied = m.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string_view> split_tokens(std::string_view value) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < value.size()) {
        std::size_t len = 0;
        const bool ws = is_white_space(decode_utf8(value, pos, len));
        if (ws && start != std::string_view::npos) {
            out.push_back(value.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!ws && start == std::string_view::npos) {
            start = pos;
        }
        pos += len;
    }
    if (start != std::string_view::npos) out.push_back(value.substr(start));
    return out;
}

std::string type_list_text(std::string_view attr, const std::vector<std::string_view>& tokens) {
    std::string out(attr);
    out += "=\"";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += ' ';
        out += tokens[i];
    }
    out += '"';
    return out;
}

// The tokens of a type list match that the predicate keeps (by their upper-case form).
std::vector<std::string_view> kept_tokens(const Match& m, const std::function<bool(const std::string&)>& keep) {
    std::vector<std::string_view> kept;
    for (std::string_view token : split_tokens(group(m, 2))) {
        if (keep(upper_name(token))) kept.push_back(token);
    }
    return kept;
}

}  // namespace

bool EffectRewriter::is_new(std::string_view upper_name) const {
    const std::string name(upper_name);
    return crop_names.contains(name) || fill_names.contains(name);
}

EffectRewriter make_effect_rewriter(const ScanContext& ctx, const std::unordered_set<std::string>& crop_names,
                                    const std::unordered_set<std::string>& fill_names) {
    const RE2::Options o = pattern_options();
    // RE2 cannot be moved, so the patterns are built in place.
    std::shared_ptr<const EffectPatterns> patterns(
        new EffectPatterns{RE2(re2::StringPiece(kFileRef.data(), kFileRef.size()), o),
                           RE2(re2::StringPiece(kTypeList.data(), kTypeList.size()), o),
                           RE2(re2::StringPiece(kMaterialLine.data(), kMaterialLine.size()), o)});
    return EffectRewriter{ctx, crop_names, fill_names, std::move(patterns)};
}

std::string rewrite_filenames(const EffectRewriter& rw, std::string_view text, std::string_view from) {
    const auto matches = all_matches(rw.patterns->file_ref, text, Boundary::BeforeMatch);
    return replace_all(text, matches, [&](const Match& m) -> std::optional<std::string> {
        const auto pos = listed_reference_index(rw.ctx, group(m, 1), from);
        if (!pos) return std::nullopt;
        return "filename=\"" + rw.ctx.index.files[*pos].path + '"';
    });
}

std::string keep_own_or_base_names(const EffectRewriter& rw, std::string_view text, std::string_view name) {
    const auto matches = all_matches(rw.patterns->type_list, text, Boundary::BeforeMatch);
    return replace_all(text, matches, [&](const Match& m) -> std::optional<std::string> {
        const auto kept = kept_tokens(m, [&](const std::string& upper) { return upper == name || !rw.is_new(upper); });
        if (kept.empty()) return std::nullopt;
        return type_list_text(group(m, 1), kept);
    });
}

std::string keep_only_name(const EffectRewriter& rw, std::string_view text, std::string_view name) {
    const auto matches = all_matches(rw.patterns->type_list, text, Boundary::BeforeMatch);
    return replace_all(text, matches, [&](const Match& m) -> std::optional<std::string> {
        const auto kept = kept_tokens(m, [&](const std::string& upper) { return upper == name; });
        if (kept.empty()) return std::string();
        return type_list_text(group(m, 1), kept);
    });
}

std::string prune_effect_materials(const EffectRewriter& rw, std::string_view text, std::string_view name) {
    const auto lines = all_matches(rw.patterns->material_line, text, Boundary::BeforeGroup1);
    auto serves = [&](const Match& line) {
        const auto lists = all_matches(rw.patterns->type_list, group(line, 0), Boundary::BeforeMatch);
        return lists.empty() || std::ranges::any_of(lists, [&](const Match& list) {
                   return !kept_tokens(list, [&](const std::string& upper) { return upper == name; }).empty();
               });
    };
    if (std::ranges::none_of(lines, serves)) return std::string(text);
    return replace_all(text, lines, [&](const Match& line) -> std::optional<std::string> {
        if (serves(line)) return std::nullopt;
        return std::string();
    });
}

}  // namespace vrn
