#pragma once
// Getting a release's installer onto the disk and deciding whether it may run: the download into
// a part file, hashed while it is written and renamed only once its size and SHA-512 match, and
// the check of the maker's Ed25519 signature over that SHA-512.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/httpclient.hpp"
#include "app/updater.hpp"

namespace vrn {

using Ed25519PublicKey = std::array<unsigned char, 32>;

// The key the maker signs releases with.
extern const Ed25519PublicKey release_public_key;

// "VRN Map Manager update" in the user's temporary folder.
std::filesystem::path update_folder();

// The installer path once it is there with the release's size and checksum (an earlier download
// that matches is used without a request); otherwise the user's message, and no part file left.
std::expected<std::filesystem::path, std::string> download_installer(const ReleaseInfo& release,
                                                                     const std::filesystem::path& folder,
                                                                     const HttpOptions& options,
                                                                     const ProgressReport& report);

// Why the installer must not run, or none when the release's signature is the maker's. A refused
// installer is deleted.
std::optional<std::string> installer_refusal(const std::filesystem::path& installer, const ReleaseInfo& release,
                                             const Ed25519PublicKey& key);

// Makes the installer executable and starts it detached with "--silent", "--update", "--restart".
std::error_code start_installer(const std::filesystem::path& installer);

// Lower-case hexadecimal SHA-512 of a file read in pieces; none when it cannot be read to its end.
std::optional<std::string> file_sha512_hex(const std::filesystem::path& path);

}  // namespace vrn
