#pragma once
// Getting a release onto the disk and deciding whether it may be offered: the feed read with a
// cap on its size and its record checked against the maker's Ed25519 signature, then the download
// into a part file in a folder only the user can enter, hashed while it is written and renamed
// only once its size and SHA-512 match the signed ones.
//
// The signature covers the version, the file name, the size and the SHA-512 together (see
// signed_release_text), so a feed cannot offer a signed installer under another version or make a
// download larger than the maker stated. The address is not signed: any host the feed may name
// serves the same signed bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/httpclient.hpp"
#include "app/updates/updater.hpp"

namespace vrn {

using Ed25519PublicKey = std::array<unsigned char, 32>;

// The key the maker signs releases with.
extern const Ed25519PublicKey release_public_key;

// A feed answer is a small record; anything longer is refused unread.
inline constexpr std::uint64_t max_feed_bytes = 1048576;

// "update" in the data folder; download_installer makes it a folder only the user can enter.
std::filesystem::path update_folder(const std::filesystem::path& data_dir);

// The note a checked download leaves beside the installer: the version it installs.
inline constexpr std::string_view downloaded_release_note = "downloaded.txt";

// Notes the version of the checked installer in the folder; failing to note it only means the
// installer goes at the next start.
void note_downloaded_release(const std::filesystem::path& folder, std::string_view version);

// At a start, before any download can run: the files of the update folder go (the installer that
// brought the running version, part files, the note) unless the note names a version newer than
// the running one, whose installer has not run yet. Folders in it are left. Returns what went.
std::vector<std::filesystem::path> remove_installed_update(const std::filesystem::path& folder,
                                                           std::string_view running_version);

// The installer path once it is there with the release's size and checksum (an earlier download
// that matches is used without a request); otherwise the user's message, and no part file left.
// Nothing already at the part file's name is written through: it is replaced by a new file.
std::expected<std::filesystem::path, std::string> download_installer(const ReleaseInfo& release,
                                                                     const std::filesystem::path& folder,
                                                                     const HttpOptions& options,
                                                                     const ProgressReport& report);

// The text the maker signs for a release.
std::string signed_release_text(const ReleaseInfo& release);
// Why the release must not be offered or downloaded, or none when its signature is the maker's.
std::optional<std::string> release_signature_refusal(const ReleaseInfo& release, const Ed25519PublicKey& key);

// The feed's answer as the updater takes it: the record's rules, then its signature. A failure of
// a record that arrived is a refusal; a failed request or a status outside 2xx is not.
FeedResult checked_release(long status, std::string_view body, std::string_view feed_address,
                           const Ed25519PublicKey& key);
// Asks the feed (its answer capped at max_feed_bytes) and checks what it answered.
FeedResult fetch_checked_release(std::string_view feed_address, const HttpOptions& options,
                                 const Ed25519PublicKey& key);

// Makes the installer executable and starts it detached with "--silent", "--update", "--restart"
// (on Windows: "/S", "/UPDATE", "/R", the NSIS installer's).
std::error_code start_installer(const std::filesystem::path& installer);

// Lower-case hexadecimal SHA-512 of a file read in pieces; none when it cannot be read to its end.
std::optional<std::string> file_sha512_hex(const std::filesystem::path& path);

}  // namespace vrn
