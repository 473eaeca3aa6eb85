/*
 * Wraps libcurl's URL parser and OpenSSL's digests, signatures and base64 in calls that take and
 * return standard types. Failures come back as an empty optional or an error text. Most calls
 * stand alone, but Sha512 keeps state: construct it, check ready(), call update for each piece in
 * order, then finish_hex once.
 */
#include "platform/updatetools.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace vrn {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// curl allocates the text, so it is copied and given back with curl_free. A part the address
// doesn't have gives none.
std::optional<std::string> curl_url_text(const UrlHandle& url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

}  // namespace

std::optional<std::string> hmac_sha256_hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
        return std::nullopt;
    std::string hex;
    // Two digits per byte keep leading zeros, so 10 becomes "0a" and the 32 bytes become 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::optional<WebAddress> parse_web_address(std::string_view address) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    // Without flags curl guesses no scheme, so "example.com/x" is refused.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = curl_url_text(url, CURLUPART_SCHEME);
    auto host = curl_url_text(url, CURLUPART_HOST);
    auto normalised = curl_url_text(url, CURLUPART_URL);
    if (!scheme || !normalised) return std::nullopt;
    return WebAddress{std::move(*scheme), host.value_or(""), curl_url_text(url, CURLUPART_PORT),
                      std::move(*normalised)};
}

struct Sha512::State {
    DigestContext context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// A failed start drops the context, so ready() covers both a failed allocation and a failed start.
Sha512::Sha512() : state_(std::make_unique<State>()) {
    if (state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha512(), nullptr) != 1)
        state_->context.reset();
}

// Defined here because destroying the unique_ptr needs the complete State.
Sha512::~Sha512() = default;

bool Sha512::ready() const { return state_->context != nullptr; }

// Uses the context without a test, as finish_hex does, so ready() must have been true.
void Sha512::update(std::string_view bytes) { EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()); }

std::string Sha512::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// An error means the check could not be set up; a signature that doesn't match is a plain false.
// No digest is named at the start because Ed25519 does its own hashing and takes the message in
// one piece.
std::expected<bool, std::string> ed25519_verifies(const std::array<unsigned char, 32>& key, std::string_view message,
                                                  std::string_view signature) {
    const PublicKey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
                         &EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return std::unexpected("the system's cryptography library refused the key");
    const int verdict =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // OpenSSL may also give 0 or a negative number, and both count as not verified.
    return verdict == 1;
}

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TWE=" gives 3 written, and taking off 1 for
    // the "=" leaves the 2 bytes "Ma". The length test above ensures there are two characters to
    // look at.
    const std::size_t padding = static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

}  // namespace vrn
