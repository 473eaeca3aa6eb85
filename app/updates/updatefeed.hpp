#pragma once
// The update feed: the release record it answers with, checked member by member before anything
// trusts it, and the version rules that decide whether a release is newer than the running one.
//
// The feed names the installer of this build's system: on Windows the NSIS installer ("…-setup.exe",
// any ".exe"), on Linux a self-contained installer program ("….run"). Either is checked by its size,
// its SHA-512 and an Ed25519 signature made with the maker's key; the public key is built in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vrn {

// The https address of the maker's site, without a trailing slash.
inline constexpr std::string_view site_base_address = "https://vrnmaps.app";
inline constexpr std::string_view feed_override_variable = "VRN_MM_UPDATE_FEED";
#ifdef _WIN32
inline constexpr std::string_view installer_extension = ".exe";
#else
inline constexpr std::string_view installer_extension = ".run";
#endif
inline constexpr std::uint64_t min_installer_size = 1048576;
inline constexpr std::uint64_t max_installer_size = 1073741824;

struct ReleaseInfo {
    std::string version;  // trimmed; a leading "v" stays
    std::string file;     // the installer's file name as the feed gave it
    std::string url;      // normalised
    std::uint64_t size = 0;
    std::string sha512;     // 128 lower-case hexadecimal digits
    std::string signature;  // the maker's Ed25519 signature over the release (version, file, size, sha512), 64 bytes
    std::vector<std::string> notes;
    std::optional<std::string> date;  // dddd-dd-dd
    bool operator==(const ReleaseInfo&) const = default;
};

struct ParsedVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::optional<std::string> pre;
    bool operator==(const ParsedVersion&) const = default;
};

// "1.2.3", "v1.2.3", "1.2.3-beta.2"; none for anything else.
std::optional<ParsedVersion> parse_version(std::string_view text);
// Whether `latest` is strictly newer than `current`; false when either is no version.
bool is_newer(std::string_view latest, std::string_view current);
// A pre-release part cut into runs of digits and runs of everything else.
std::vector<std::string> pre_release_parts(std::string_view text);

// The feed address: the override variable's value when it is set and not empty, else the site's.
std::string feed_url();
std::string built_in_feed_url();

// A member as text: strings as they are, numbers as their decimal text, anything else empty.
std::string field_text(const nlohmann::json& object, std::string_view key);
// "host" or "host:port" of an address; empty when it has no host.
std::string url_host(std::string_view address);
// The host of an address alone, without its port; empty when it has none.
std::string url_host_name(std::string_view address);
bool is_loopback_host(std::string_view host);

// The release the feed answered with: none for a 404, the user's message when any member fails
// its rule. `feed_address` decides which sites a download may come from.
std::expected<std::optional<ReleaseInfo>, std::string> release_from_feed(long status, std::string_view body,
                                                                         std::string_view feed_address);

}  // namespace vrn
