/*
 * Takes web addresses apart into a uniform form, and computes and checks digests, signatures and
 * base64 text with libsodium. WinHTTP does the splitting, with a look at the original text for
 * what it does not report. The cryptographic functions share one start of the library, made at
 * first use, and report when it failed. The incremental hash is used in a fixed order: construct,
 * ask whether it is ready, update as often as needed, finish once.
 */
#include "platform/updatetools.hpp"

#include <windows.h>
#include <winhttp.h>

#include <sodium.h>

#include <mutex>

#include "platform/win/text.hpp"

namespace vrn {

namespace {

// Whether the address names its port: a colon in its authority after the host (past the
// brackets of an IPv6 host).
bool names_port(std::string_view address) {
    // Each cut removes colons that do not introduce a port: first those in the path or query, then
    // the one between user and password, then those inside an IPv6 host. The authority
    // "u:p@[::1]:8443" shrinks to "[::1]:8443" and then to ":8443", so a port is named.
    const auto start = address.find("://");
    if (start == std::string_view::npos) return false;
    std::string_view authority = address.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto bracket = authority.rfind(']'); bracket != std::string_view::npos)
        authority.remove_prefix(bracket + 1);
    return authority.find(':') != std::string_view::npos;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool sodium_ready() {
    // The static runs sodium_init once, even with several threads arriving together, and remembers
    // a failure for good. A result of 1 means already started, so only negative values are
    // failures.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view address) {
    const std::wstring wide = platform::win::to_utf16(address);
    if (wide.empty() || wide.find_first_of(L" \t\r\n") != std::wstring::npos) return std::nullopt;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        parts.dwUserNameLength = parts.dwPasswordLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    WebAddress web;
    web.scheme = lower_ascii(platform::win::to_utf8(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)));
    web.host = platform::win::to_utf8(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
    // WinHTTP fills in the scheme's default port when none is written, so nPort alone cannot tell
    // the two cases apart. A default port that is written out is kept.
    if (names_port(address)) web.port = std::to_string(parts.nPort);
    std::string path = platform::win::to_utf8(std::wstring_view(parts.lpszUrlPath, parts.dwUrlPathLength)) +
                       platform::win::to_utf8(std::wstring_view(parts.lpszExtraInfo, parts.dwExtraInfoLength));
    // A query straight after the host, such as "?q=1", becomes "/?q=1".
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    std::string user;
    if (parts.dwUserNameLength > 0) {
        user = platform::win::to_utf8(std::wstring_view(parts.lpszUserName, parts.dwUserNameLength));
        if (parts.dwPasswordLength > 0)
            user += ":" + platform::win::to_utf8(std::wstring_view(parts.lpszPassword, parts.dwPasswordLength));
        user += "@";
    }
    // The user name and password go into this string and into no other field set here.
    web.normalised = web.scheme + "://" + user + web.host + (web.port ? ":" + *web.port : std::string()) + path;
    return web;
}

struct Sha512::State {
    crypto_hash_sha512_state digest{};
    bool ready = false;
};

Sha512::Sha512() : state_(std::make_unique<State>()) {
    state_->ready = sodium_ready() && crypto_hash_sha512_init(&state_->digest) == 0;
}

// Defined here because destroying the state needs the complete State type, which only this source
// file has.
Sha512::~Sha512() = default;

bool Sha512::ready() const { return state_->ready; }

// Does not test for readiness, so the caller must have seen ready() return true.
void Sha512::update(std::string_view bytes) {
    crypto_hash_sha512_update(&state_->digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalising uses up the state; another digest needs a new object. The 64 bytes become 128
// lower-case digits, high half first: 0xA7 gives "a7".
std::string Sha512::finish_hex() {
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state_->digest, digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<std::string> hmac_sha256_hex(std::string_view key, std::string_view message) {
    if (!sodium_ready()) return std::nullopt;
    crypto_auth_hmacsha256_state state;
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    // The init, update and final form is used because it takes a key of any length, where the
    // one-call form expects exactly 32 bytes.
    if (crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size()) != 0 ||
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size()) !=
            0 ||
        crypto_auth_hmacsha256_final(&state, digest) != 0)
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::expected<bool, std::string> ed25519_verifies(const std::array<unsigned char, 32>& key, std::string_view message,
                                                  std::string_view signature) {
    if (!sodium_ready()) return std::unexpected("the cryptography library could not start");
    // The library is given no signature length and would read 64 bytes regardless, so a shorter
    // one must be turned away here. Like a mismatch, this is false; an error means that nothing
    // could be checked.
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || !sodium_ready()) return std::nullopt;
    // Four characters give at most three bytes, and padding gives fewer: "aGk=" gets a buffer of 3
    // and is cut to the 2 bytes of "hi".
    std::string bytes(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because end is passed, the library stops at a foreign character and still reports success;
    // comparing end with the end of the text is what rejects such input. No characters are
    // ignored, so line breaks are refused too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

}  // namespace vrn
