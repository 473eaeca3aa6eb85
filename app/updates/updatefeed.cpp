/*
 * Turns the update feed's answer into a ReleaseInfo or a message for the user, and holds the rules
 * for comparing versions and addresses. The answer passes its status and JSON checks first, then a
 * chain of steps that each fill one part of the release and stop at the first failure; notes and
 * date come last and cannot fail. Version ordering is separate: both texts are parsed, the three
 * numbers compared, and the pre-release texts only when those are equal. Nothing is kept between
 * calls, though the feed address can come from the environment.
 */
#include "app/updates/updatefeed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/updatetools.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace {

constexpr std::size_t kMaxNotes = 40;
// Counted in decoded characters, not bytes, so a note in another script may take several times as
// many bytes.
constexpr std::size_t kMaxNoteChars = 400;
// The fixed length of an Ed25519 signature.
constexpr std::size_t kSignatureBytes = 64;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Lower case only; read_checksum lowers its text before asking.
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }

std::optional<std::uint64_t> parse_number_part(std::string_view part) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ascii_digit)) return std::nullopt;
    std::uint64_t value = 0;
    // The digits are checked already, so what can still fail is the range: 18446744073709551616,
    // one more than 64 bits hold, gives none. Leading zeros are accepted, "007" being 7.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// An empty text is refused, so "1.2.0-" with nothing after the dash is no version.
bool is_pre_release_text(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.';
    });
}

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Wide = unsigned __int128;

// Both runs must be non-empty, which pre_release_parts ensures. Two digit runs compare by value,
// so "10" is above "9"; any other pair compares as text without regard to case, so "RC" equals
// "rc".
int compare_runs(const std::string& a, const std::string& b) {
    const bool numbers = is_ascii_digit(a.front()) && is_ascii_digit(b.front());
    if (numbers) {
        const auto wide = [](const std::string& run) -> Wide {
            Wide value = 0;
            for (const char c : run) {
                // Unsigned arithmetic wraps, so after an overflow dividing by ten no longer gives
                // the previous value back.
                const Wide next = value * 10 + static_cast<unsigned>(c - '0');
                if (next / 10 != value) return 0;  // too long for 128 bits counts as 0
                value = next;
            }
            return value;
        };
        const auto x = wide(a);
        const auto y = wide(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int order = ascii_lower(a).compare(ascii_lower(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The first differing run decides: "beta2" is below "beta10" because "beta" ties and 2 is less
// than 10. When one text runs out first it is the lower, so "rc" is below "rc1".
int compare_pre_releases(std::string_view a, std::string_view b) {
    const auto runs_a = pre_release_parts(a);
    const auto runs_b = pre_release_parts(b);
    for (std::size_t i = 0; i < runs_a.size() && i < runs_b.size(); ++i)
        if (const int order = compare_runs(runs_a[i], runs_b[i]); order != 0) return order;
    return runs_a.size() < runs_b.size() ? -1 : (runs_a.size() > runs_b.size() ? 1 : 0);
}

std::string cut_to_chars(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < text.size() && count < chars; ++count) {
        std::size_t len = 1;
        // Sets len to the bytes of the character at pos, so the cut never falls inside one: two
        // characters of "né!" are three bytes.
        decode_utf8(text, pos, len);
        pos += len;
    }
    return std::string(text.substr(0, pos));
}

std::optional<std::string> decode_signature(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes || bytes->size() != kSignatureBytes) return std::nullopt;
    return bytes;
}

}  // namespace

// Accepts exactly three numbers, with an optional "v" before and an optional pre-release after:
// "v0.4.5-beta.2" gives 0, 4, 5 and "beta.2". Other additions are refused, such as the "+7" in
// "1.2.3+7", which leaves a last part that is not all digits.
std::optional<ParsedVersion> parse_version(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('v')) text.remove_prefix(1);
    ParsedVersion version;
    std::string_view core = text;
    // The first dash splits, so later ones belong to the pre-release: "1.2.3-rc-1" has "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        const std::string_view pre = text.substr(dash + 1);
        if (!is_pre_release_text(pre)) return std::nullopt;
        version.pre = std::string(pre);
    }
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        const auto number =
            parse_number_part(core.substr(start, dot == std::string_view::npos ? core.npos : dot - start));
        if (!number) return std::nullopt;
        *fields[i] = *number;
        start = dot + 1;
    }
    return version;
}

std::vector<std::string> pre_release_parts(std::string_view text) {
    std::vector<std::string> runs;
    for (const char c : text) {
        // A new run starts where digits change to other characters or back, so "beta.2" becomes
        // "beta." and "2". A run gets its first character at once, which keeps back() valid here
        // and front() valid in compare_runs.
        if (runs.empty() || is_ascii_digit(runs.back().back()) != is_ascii_digit(c)) runs.emplace_back();
        runs.back() += c;
    }
    return runs;
}

bool is_newer(std::string_view latest, std::string_view current) {
    const auto a = parse_version(latest);
    const auto b = parse_version(current);
    // A text that is no version never counts as newer, nor does anything count as newer than it.
    if (!a || !b) return false;
    if (std::tie(a->major, a->minor, a->patch) != std::tie(b->major, b->minor, b->patch))
        return std::tie(a->major, a->minor, a->patch) > std::tie(b->major, b->minor, b->patch);
    // With equal numbers the finished release is above its pre-releases: "0.4.5" is newer than
    // "0.4.5-rc1", not the other way round. Two finished ones are equal, so the answer is false.
    if (!a->pre || !b->pre) return !a->pre && b->pre;
    return compare_pre_releases(*a->pre, *b->pre) > 0;
}

std::string built_in_feed_url() { return std::string(site_base_address) + "/api/latest"; }

std::string feed_url() {
    const char* value = std::getenv(std::string(feed_override_variable).c_str());
    // An unset, empty or badly encoded override leaves the built-in address in force.
    if (value && *value && is_valid_utf8(value)) return value;
    return built_in_feed_url();
}

// A JSON number is given as its text, so 7 becomes "7". A missing key or another kind of value
// gives an empty string, which the reading steps then refuse by their own rules.
std::string field_text(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return found->dump();
    return {};
}

// Keeps the port, so the same host on two ports counts as two sites in read_url. url_host_name
// leaves it out, for comparing with names that carry none.
std::string url_host(std::string_view address) {
    const auto url = parse_web_address(address);
    if (!url || url->host.empty()) return {};
    return url->port ? url->host + ":" + *url->port : url->host;
}

std::string url_host_name(std::string_view address) {
    const auto url = parse_web_address(address);
    return url ? url->host : std::string();
}

// An exact comparison with these spellings; the IPv6 address is listed with and without the
// brackets it has in a URL.
bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

namespace {

using FeedStep = std::expected<void, std::string>;

FeedStep read_version(const nlohmann::json& feed, ReleaseInfo& release) {
    release.version = std::string(trim_white_space(field_text(feed, "version")));
    if (parse_version(release.version)) return {};
    return std::unexpected(fmt::format("The update feed has a bad version number ({}).",
                                       release.version.empty() ? "none" : release.version));
}

// The permitted characters include no slash, backslash or colon, so the name stays a single path
// component when joined to a folder.
FeedStep read_file(const nlohmann::json& feed, ReleaseInfo& release) {
    release.file = field_text(feed, "file");
    const bool allowed = std::all_of(release.file.begin(), release.file.end(), [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
    });
    if (allowed && release.file.size() >= installer_extension.size() &&
        ends_with_ascii_ci(release.file, installer_extension))
        return {};
    return std::unexpected("The update feed names a bad installer file.");
}

FeedStep read_url(const nlohmann::json& feed, std::string_view feed_address, ReleaseInfo& release) {
    const auto url = parse_web_address(field_text(feed, "url"));
    if (!url) return std::unexpected("The update feed has a bad download address.");
    release.url = url->normalised;
    const std::string host = url_host(release.url);
    // Plain http needs both an overridden feed and a download host on this machine; otherwise only
    // https passes.
    const bool plain_http_allowed = feed_address != built_in_feed_url() && is_loopback_host(url->host);
    if (url->scheme != "https" && !(url->scheme == "http" && plain_http_allowed))
        return std::unexpected("The update download must use https.");
    const std::string feed_host = url_host(feed_address);
    // The host, port included, must be that of the maker's site or of the feed itself. An
    // unreadable feed address gives an empty host, which is kept from matching.
    if (host == url_host(site_base_address) || (!feed_host.empty() && host == feed_host)) return {};
    return std::unexpected(fmt::format("The update download points at another site ({}).", host));
}

FeedStep read_size(const nlohmann::json& feed, ReleaseInfo& release) {
    const auto found = feed.find("size");
    // Negative numbers, fractions and numbers written as strings are all refused. Both limits are
    // themselves allowed sizes.
    if (found != feed.end() && found->is_number_unsigned()) {
        const auto size = found->get<std::uint64_t>();
        if (size >= min_installer_size && size <= max_installer_size) {
            release.size = size;
            return {};
        }
    }
    return std::unexpected("The update feed has a bad installer size.");
}

FeedStep read_checksum(const nlohmann::json& feed, ReleaseInfo& release) {
    release.sha512 = ascii_lower(field_text(feed, "sha512"));
    // SHA-512 has 64 bytes, hence 128 digits. Upper-case digits in the feed are accepted, since
    // the text was lowered above.
    if (release.sha512.size() == 128 && std::all_of(release.sha512.begin(), release.sha512.end(), is_hex_digit))
        return {};
    return std::unexpected("The update feed has no valid SHA-512 checksum.");
}

// Checks the form only, base64 of 64 bytes, and stores the decoded bytes; whether they sign this
// release is not decided here.
FeedStep read_signature(const nlohmann::json& feed, ReleaseInfo& release) {
    const auto bytes = decode_signature(field_text(feed, "signature"));
    if (!bytes) return std::unexpected("The update feed has no valid signature.");
    release.signature = *bytes;
    return {};
}

// These fields are optional: an unusable note is skipped and a misshapen date left out, without
// refusing the release.
void read_notes_and_date(const nlohmann::json& feed, ReleaseInfo& release) {
    if (const auto notes = feed.find("notes"); notes != feed.end() && notes->is_array()) {
        for (const auto& note : *notes) {
            if (!note.is_string()) continue;
            const std::string_view text = trim_white_space(note.get_ref<const std::string&>());
            if (!text.empty()) release.notes.push_back(cut_to_chars(text, kMaxNoteChars));
            // Counts the notes kept, so blank or non-text entries do not use up the limit.
            if (release.notes.size() == kMaxNotes) break;
        }
    }
    const std::string date = field_text(feed, "date");
    const bool shaped = date.size() == 10 && std::all_of(date.begin(), date.end(), [&date, i = 0](char c) mutable {
                            const int at = i++;
                            // Positions 4 and 7, counted from zero, must be dashes and the other
                            // eight digits; the calendar is not consulted.
                            return (at == 4 || at == 7) ? c == '-' : is_ascii_digit(c);
                        });
    if (shaped) release.date = date;
}

}  // namespace

// Has three outcomes: a release, a message, or success without a release. The last is the answer
// to status 404, so callers must look inside the optional before using it.
std::expected<std::optional<ReleaseInfo>, std::string> release_from_feed(long status, std::string_view body,
                                                                         std::string_view feed_address) {
    if (status == 404) return std::optional<ReleaseInfo>();
    if (status < 200 || status > 299) return std::unexpected(fmt::format("The update server answered {}.", status));
    // The false turns exceptions off; a body that is not JSON comes back as a discarded value
    // instead.
    const nlohmann::json feed = nlohmann::json::parse(body, nullptr, false);
    if (feed.is_discarded()) return std::unexpected("Couldn't reach the update server (the answer is not JSON).");
    // Must come before the steps below, because read_size and read_notes_and_date search the feed
    // as an object without asking again.
    if (!feed.is_object()) return std::unexpected("The update feed didn't return release details.");
    ReleaseInfo release;
    FeedStep checked = read_version(feed, release);
    // Each step runs only if the one before succeeded, so the user sees the first problem in this
    // order and a half-filled release never leaves the function.
    if (checked) checked = read_file(feed, release);
    if (checked) checked = read_url(feed, feed_address, release);
    if (checked) checked = read_size(feed, release);
    if (checked) checked = read_checksum(feed, release);
    if (checked) checked = read_signature(feed, release);
    if (!checked) return std::unexpected(checked.error());
    read_notes_and_date(feed, release);
    return std::optional<ReleaseInfo>(std::move(release));
}

}  // namespace vrn
