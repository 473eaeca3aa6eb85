#pragma once
// What the updater takes from the system's libraries: web addresses taken apart, SHA-512,
// Ed25519 signatures and Base64; and the keyed hash (HMAC-SHA256) with which a running program
// proves to a later start that it knows the token. Linux: libcurl's URL parser and OpenSSL
// (net/updatetools.cpp); Windows: WinHTTP's and libsodium (win/net/updatetools.cpp). The rules
// built on them are shared.

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrn {

// A web address taken apart: its scheme in lower case, its host, its port only when the address
// names one, and the whole address in its normal form.
struct WebAddress {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
    std::string normalised;
};
std::optional<WebAddress> parse_web_address(std::string_view address);

// A SHA-512 digest fed in pieces.
class Sha512 {
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;
    // False when the library could not set one up.
    bool ready() const;
    void update(std::string_view bytes);
    // Lower-case hexadecimal of the digest; the digest is done with.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the signature over the message is the key's; an error text when the check itself failed.
std::expected<bool, std::string> ed25519_verifies(const std::array<unsigned char, 32>& key, std::string_view message,
                                                  std::string_view signature);

// The HMAC-SHA256 of the message under the key, in lower-case hexadecimal; none when the library
// could not make it.
std::optional<std::string> hmac_sha256_hex(std::string_view key, std::string_view message);

// The bytes of standard Base64 with padding; none when it is not that.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vrn
