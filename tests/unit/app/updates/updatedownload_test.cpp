/*
 * Tests the update's way from the signed feed record to the started installer and the clean-up at
 * a later start. Loopback servers run on their own threads and serve good, faulty and endless
 * answers, while small crypto helpers, written once for libsodium and once for OpenSSL, make the
 * keys, signatures and checksums the records need. The download and feed tests call the update
 * functions directly; two others start the real program and talk to it over HTTP. Each server
 * binds its port before its thread starts and is stopped before that thread is joined.
 */
#include "app/updates/updateinstall.hpp"
#include "app/shell/startup.hpp"

#ifdef _WIN32
#include <sodium.h>
#else
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/app/apprun.hpp"
#include "support/system/links.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The Windows build checks signatures and checksums with libsodium; the tests make them with it.
// An Ed25519 key pair standing in for the maker's release key.
struct SigningKey {
    // Both halves are raw bytes filled in by the constructor; the public one is what public_key()
    // hands to the code under test.
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_raw{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

    SigningKey() {
        // sodium_init() returns 1 when the library is already running, so a second key in the same
        // process is fine and only a negative value is a failure.
        if (sodium_init() < 0) ADD_FAILURE() << "libsodium did not start";
        crypto_sign_keypair(public_raw.data(), secret.data());
    }
    Ed25519PublicKey public_key() const {
        Ed25519PublicKey raw{};
        std::copy(public_raw.begin(), public_raw.end(), raw.begin());
        return raw;
    }
    // Gives the bare 64-byte signature without the message in front of it. It is binary, so it
    // goes through to_base64() before it can stand in a JSON record.
    std::string sign(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret.data());
        return signature;
    }
};

// The digest comes back as 64 raw bytes; to_hex() turns it into the 128 digits a release record
// carries.
std::string sha512_bytes(std::string_view data) {
    std::string digest(crypto_hash_sha512_BYTES, '\0');
    crypto_hash_sha512(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return digest;
}

std::string to_base64(std::string_view bytes) {
    // The length macro counts the closing NUL too: 64 bytes need 88 characters, so 89 are set
    // aside and the resize below cuts the text back to 88.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The Windows download goes through WinHTTP, which trusts only the system's certificates, and the
// Windows prefix has no TLS server: there the installer is served over plain HTTP.
using InstallerHttpServer = httplib::Server;
// The folder is not used here; the parameter keeps the call the same as in the build that writes a
// certificate there.
std::unique_ptr<InstallerHttpServer> make_installer_http_server(const fs::path&) {
    return std::make_unique<InstallerHttpServer>();
}
constexpr const char* kInstallerScheme = "http";
#else
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A self-signed certificate for 127.0.0.1 and localhost, written as cert.pem and key.pem.
void write_self_signed(const fs::path& dir) {
    Key key(EVP_EC_gen("prime256v1"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the version that may carry the
    // extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago until an hour from now, so a test that connects at once is well
    // inside the period.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    // Issuer and subject are the same name, and the certificate is signed with its own key below:
    // that makes it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // X509_add_ext stores a copy, so the extension made here still has to be freed by this
        // loop.
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers every field and extension set above; a later
    // change would make it invalid.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    FILE* out = std::fopen((dir / "cert.pem").c_str(), "wb");
    PEM_write_X509(out, cert.get());
    std::fclose(out);
    out = std::fopen((dir / "key.pem").c_str(), "wb");
    PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
}

// An Ed25519 key pair standing in for the maker's release key.
struct SigningKey {
    // A fresh pair for each object, so two SigningKey objects stand for two different signers.
    Key key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free};

    Ed25519PublicKey public_key() const {
        Ed25519PublicKey raw{};
        // OpenSSL reads this as the room in the buffer and writes back the number of bytes it
        // stored, 32 for Ed25519.
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length);
        return raw;
    }
    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message
        // only in a single EVP_DigestSign call, not in pieces.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};

std::string sha512_bytes(std::string_view data) {
    unsigned char digest[64];
    unsigned int length = 0;
    // The returned string is built with the stated length, since a digest is binary and may hold
    // zero bytes that would end a C string early.
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha512(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string to_base64(std::string_view bytes) {
    // Every three bytes, the last group rounded up, become four characters, and EVP_EncodeBlock
    // adds a NUL. For a 64-byte signature that is 4 * 22 + 1 = 89, of which the returned length
    // keeps 88.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

using InstallerHttpServer = httplib::SSLServer;
std::unique_ptr<InstallerHttpServer> make_installer_http_server(const fs::path& dir) {
    // The server reads both files while it is being constructed, so they have to be on disk first.
    // Tests reach the same cert.pem through the folder and hand it to the client as its trusted
    // root.
    write_self_signed(dir);
    return std::make_unique<InstallerHttpServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
}
constexpr const char* kInstallerScheme = "https";
#endif

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // The byte must be unsigned: a negative char shifted right would give a negative index into
    // the digits. The high half comes first, so 0xaf becomes "af".
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The installer of this build's system, the switches the program starts it with and the system
// its user agent names.
#ifdef _WIN32
std::string system_installer(std::string_view version) {
    return "VRN-Map-Manager-" + std::string(version) + "-setup.exe";
}
const std::vector<std::string> kInstallerSwitches = {"/S", "/UPDATE", "/R"};
constexpr const char* kSystemAgent = "(Windows)";
#else
std::string system_installer(std::string_view version) { return "VRN-Map-Manager-" + std::string(version) + ".run"; }
const std::vector<std::string> kInstallerSwitches = {"--silent", "--update", "--restart"};
constexpr const char* kSystemAgent = "(Linux)";
#endif
// A version far above the running one, so the program's check finds it newer and offers it.
const std::string kSystemInstaller = system_installer("999.0.0");

// A stop() that comes before the server's loop has begun is lost, and the loop then never ends.
void wait_until_listening(const httplib::Server& server) {
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// An HTTPS server on the loopback with the installer and its broken variants.
class InstallerServer {
public:
    explicit InstallerServer(const fs::path& dir, std::string installer) : installer_(std::move(installer)) {
        server_ = make_installer_http_server(dir);
        // One request a connection: a connection the client keeps open would hold up the server's
        // stop by its keep-alive time.
        server_->set_keep_alive_max_count(1);
        // Only this route counts its requests, so a test can tell a download from a file used
        // again.
        server_->Get("/installer.run", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(installer_, "application/octet-stream");
        });
        // Five bytes more than the record states: 300014 instead of 300009 for the fixture's
        // installer.
        server_->Get("/bigger.run", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(installer_ + "extra", "application/octet-stream");
        });
        server_->Get("/half.run", [this](const httplib::Request&, httplib::Response& res) {
            // A chunked answer states no length and ends properly here, so only the size in the
            // release record shows that 150004 of 300009 bytes are too few.
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                sink.write(installer_.data(), installer_.size() / 2);
                sink.done();
                return true;
            });
        });
        // Its length stated, ten bytes sent, then nothing for five seconds.
        server_->Get("/stalled.run", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(installer_.size(), "application/octet-stream",
                                     [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write(installer_.data(), 10);
                                         // Fifty waits of 100 ms make the five seconds, well over
                                         // the client's idle time-out of one second. The flag is
                                         // looked at between waits, so the destructor is not held
                                         // up for the rest of them.
                                         for (int i = 0; i < 50 && !stopping_; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         return false;
                                     });
        });
        // Binding here and not on the thread means the port is known before url() can be asked for
        // it.
        port_ = server_->bind_to_any_port("127.0.0.1");
        // The thread starts in the constructor's body, when all members exist, so the handlers may
        // use those declared below it.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        wait_until_listening(*server_);
    }
    ~InstallerServer() {
        // The flag is raised first so that a stalled answer gives up; then the loop is stopped,
        // and only then can the thread be joined. A thread destroyed without a join would end the
        // test program.
        stopping_ = true;
        server_->stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return std::string(kInstallerScheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    std::atomic<int> requests{0};

private:
    std::string installer_;
    std::unique_ptr<InstallerHttpServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
};

// The order of the members matters: the server takes the folder and the installer when it is made,
// and is stopped before either is destroyed. The report callback writes into this fixture, so it
// must not be used after the test.
struct DownloadTest : ::testing::Test {
    test::TempDir dir;
    std::string installer = std::string(300000, 'x') + "installer";
    InstallerServer server{dir.path(), installer};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    ProgressReport report = [this](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };

    // Size and checksum are those of the good installer whatever path is asked for. The faulty
    // routes are therefore caught by what they send and not by a different record.
    ReleaseInfo release(std::string_view path) const {
        ReleaseInfo r;
        r.version = "1.3.0";
        r.file = "VRN-Map-Manager-1.3.0.run";
        r.url = server.url(path);
        r.size = installer.size();
        r.sha512 = to_hex(sha512_bytes(installer));
        return r;
    }
    HttpOptions options() const {
        HttpOptions o;
        o.user_agent = "test";
        // The server's own certificate is the trusted root here; without it the TLS server of the
        // OpenSSL build would be turned down.
        o.ca_file = dir / "cert.pem";
        // Short enough to run out during the stalled answer, which stays silent for five seconds.
        o.idle_timeout = std::chrono::seconds(1);
        return o;
    }
    fs::path folder() const { return dir / "update"; }
    // The name is the release's file name with .part added, where the bytes are gathered until the
    // download is complete.
    bool part_left() const { return fs::exists(folder() / "VRN-Map-Manager-1.3.0.run.part"); }
};

TEST_F(DownloadTest, TheInstallerArrivesWholeAndIsUsedAgainWithoutARequest) {
    const auto path = download_installer(release("/installer.run"), folder(), options(), report);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test::read_bytes(*path), installer);
    EXPECT_FALSE(part_left());
    ASSERT_FALSE(reports.empty());
    // The last report has to reach the full size, with done and total both 300009.
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{installer.size()}, std::uint64_t{installer.size()}));

    reports.clear();
    // The file from the first call still matches size and checksum, so the request count stays at
    // 1 and the caller gets a single report that is already complete.
    ASSERT_TRUE(download_installer(release("/installer.run"), folder(), options(), report));
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{installer.size(), installer.size()}}));
}

TEST_F(DownloadTest, AFaultyDownloadLeavesNoPartFile) {
    // These bytes don't match the record, so the file can't be taken as already downloaded, and it
    // must outlast every failed attempt below.
    test::write_bytes(folder() / "VRN-Map-Manager-1.3.0.run", "an earlier file");
    ReleaseInfo wrong_sum = release("/installer.run");
    // A checksum of the right length, 128 hex digits, so the record is well formed and fails only
    // once the bytes have been compared.
    wrong_sum.sha512 = std::string(128, '0');
    struct Case {
        const char* name;
        ReleaseInfo release;
        std::string message;  // empty: only its start is known
        std::string starts_with;
    };
    const Case cases[] = {
        {"bigger", release("/bigger.run"), "The download is bigger than it should be.", ""},
        {"half", release("/half.run"),
         "The download stopped early (" + std::to_string(installer.size() / 2) + " of " +
             std::to_string(installer.size()) + " bytes). Try again.",
         ""},
        {"checksum", wrong_sum,
         "The downloaded installer doesn't match its checksum, so it wasn't run. Try again, or download it from "
         "the website.",
         ""},
        {"missing", release("/gone.run"), "The download failed (the server answered 404).", ""},
        {"stalled", release("/stalled.run"), "", "The download stopped ("},
    };
    // All cases share one folder, so a part file left by one would also show up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = download_installer(c.release, folder(), options(), report);
        ASSERT_FALSE(path);
        // The stalled case pins only the start of its message; what follows the bracket is left
        // open.
        if (c.message.empty())
            EXPECT_EQ(path.error().rfind(c.starts_with, 0), 0u) << path.error();
        else
            EXPECT_EQ(path.error(), c.message);
        EXPECT_FALSE(part_left());
        EXPECT_EQ(test::read_bytes(folder() / "VRN-Map-Manager-1.3.0.run"), "an earlier file");
    }
}

#ifndef _WIN32  // the Windows build trusts only the system's certificates, which no test server has
// Without a ca_file the self-signed certificate has no trusted root. The TLS handshake fails
// before a request is sent, which is why the server's count must stay at 0.
TEST_F(DownloadTest, AnUntrustedServerIsNotReached) {
    HttpOptions untrusted = options();
    untrusted.ca_file.reset();
    const auto path = download_installer(release("/installer.run"), folder(), untrusted, report);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().rfind("Couldn't reach the update server (", 0), 0u) << path.error();
    EXPECT_EQ(server.requests, 0);
}
#endif

TEST_F(DownloadTest, LinksPlantedInTheUpdateFolderAreNotFollowed) {
    const fs::path outside = dir.write("outside/precious.txt", "precious");
    fs::create_directories(folder());
    // The link sits at the very name the download writes to. Opening it as it stands would
    // overwrite precious.txt, so the link itself has to give way to a new file.
    VRN_LINK_OR_SKIP(outside, folder() / "VRN-Map-Manager-1.3.0.run.part");
    const auto path = download_installer(release("/installer.run"), folder(), options(), report);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test::read_bytes(*path), installer);
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_FALSE(part_left());
    EXPECT_EQ(test::read_bytes(outside), "precious");
    // The folder was made with default permissions above, and the download must leave it open to
    // its owner alone (mode 700).
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link at the installer's own name is neither taken for the installer nor written through.
    const fs::path copy = dir.write("outside/copy.run", installer);
    fs::remove(*path);
    VRN_LINK_OR_SKIP(copy, *path);
    // The link's target holds exactly the right bytes, so a check of contents alone would accept
    // it. The second request shows that the link was passed over and the installer fetched anew.
    ASSERT_TRUE(download_installer(release("/installer.run"), folder(), options(), report));
    EXPECT_EQ(server.requests, 2);
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_EQ(test::read_bytes(copy), installer);
}

TEST_F(DownloadTest, TheUpdateFolderMustBeTheUsersOwnFolder) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    // Now the update folder itself is the link. The download must fail before it asks the server,
    // and nothing may appear in the linked folder.
    VRN_LINK_OR_SKIP(elsewhere, folder());
    const auto path = download_installer(release("/installer.run"), folder(), options(), report);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().rfind("Couldn't save the update: ", 0), 0u) << path.error();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(server.requests, 0);

    // A folder of its own that others could enter is narrowed to its owner.
    fs::remove(folder());
    // The link has just been removed, and its target with it untouched, so this makes a real
    // folder at the same path.
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    ASSERT_TRUE(download_installer(release("/installer.run"), folder(), options(), report));
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A feed record as the maker publishes it, signed with `key` over what `signed_as` says.
nlohmann::json signed_feed(const SigningKey& key, const ReleaseInfo& signed_as) {
    // The visible fields are fixed and only the signature depends on signed_as. Passing a release
    // with another version, size or checksum gives a genuine signature that belongs to a different
    // record.
    return {{"version", "1.3.0"},
            {"file", system_installer("1.3.0")},
            {"url", "http://127.0.0.1:8080/VRN-Map-Manager-1.3.0.run"},
            {"size", 2097152},
            {"sha512", std::string(128, 'a')},
            {"signature", to_base64(key.sign(signed_release_text(signed_as)))}};
}

TEST(ReleaseSignatureTest, OnlyARecordTheMakerSignedWholeIsOffered) {
    // Only the first key's public half is handed to the check; the second one signs a record that
    // must be refused.
    const SigningKey maker;
    const SigningKey other;
    const std::string feed_address = "http://127.0.0.1:8080/latest";
    ReleaseInfo as_published;
    as_published.version = "1.3.0";
    as_published.file = system_installer("1.3.0");
    as_published.size = 2097152;
    as_published.sha512 = std::string(128, 'a');
    // Plays the feed's answer without a server: status 200, the record as text, the address it
    // came from and the key to check against.
    const auto check = [&](const nlohmann::json& feed) {
        return checked_release(200, feed.dump(), feed_address, maker.public_key());
    };

    const auto good = check(signed_feed(maker, as_published));
    // The result has two levels: the outer one tells success from failure, the inner one whether a
    // release was found. Both must hold before the version may be read.
    ASSERT_TRUE(good && *good) << (good ? "" : good.error().message);
    EXPECT_EQ((*good)->version, "1.3.0");

    const std::string not_the_makers =
        "The update wasn't offered: its signature isn't the makers'. Download the update from vrnmaps.app instead.";
    // Each of these differs from the published record in a single field, which shows that version,
    // size and checksum are all covered by the signature.
    ReleaseInfo older = as_published;
    older.version = "1.1.0";
    ReleaseInfo smaller = as_published;
    smaller.size = 1048576;
    ReleaseInfo other_sum = as_published;
    other_sum.sha512 = std::string(128, 'b');
    struct Case {
        const char* name;
        nlohmann::json feed;
    };
    nlohmann::json sum_alone = signed_feed(maker, as_published);
    // These 64 bytes of 0xaa are the raw form of the record's 128 digits 'a'. The maker's
    // signature over the checksum is genuine, yet it must not pass for a signature over the whole
    // record.
    sum_alone["signature"] = to_base64(maker.sign(std::string(64, '\xaa')));
    const Case cases[] = {
        {"another key", signed_feed(other, as_published)},
        {"an older version's signature", signed_feed(maker, older)},
        {"signed for another size", signed_feed(maker, smaller)},
        {"signed for another checksum", signed_feed(maker, other_sum)},
        {"the checksum signed alone", sum_alone},
    };
    // All cases end in the same refusal and the same text, whichever part of the record the
    // signature fails to match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.feed), std::unexpected(FeedFailure{FeedFailureKind::Refused, not_the_makers}));
    }

    nlohmann::json broken = signed_feed(maker, as_published);
    // A record without its checksum gets a message of its own instead of the one about the
    // signature.
    broken.erase("sha512");
    EXPECT_EQ(check(broken),
              std::unexpected(FeedFailure{FeedFailureKind::Refused, "The update feed has no valid SHA-512 checksum."}));
    // A status other than 200 counts as Unreachable and not as Refused, and the empty body plays
    // no part in the message.
    EXPECT_EQ(checked_release(503, "", feed_address, maker.public_key()),
              std::unexpected(FeedFailure{FeedFailureKind::Unreachable, "The update server answered 503."}));
}

// A plain HTTP feed on the loopback whose answers never end, with and without a stated length.
class EndlessFeed {
public:
    static constexpr std::size_t kPiece = 65536;
    // 256 MiB, or 4096 pieces of 64 KiB. The limit lets the answer end at some point, even for a
    // client that reads everything.
    static constexpr std::size_t kTotal = std::size_t{256} << 20;

    EndlessFeed() {
        server_.Get("/unstated", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/json", [this](std::size_t, httplib::DataSink& sink) { return write_piece(sink); });
        });
        server_.Get("/stated", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kTotal, "application/json",
                [this](std::size_t, std::size_t, httplib::DataSink& sink) { return write_piece(sink); });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_until_listening(server_);
    }
    // The loop has to be stopped before the join, or the join would wait for a loop that never
    // ends.
    ~EndlessFeed() {
        server_.stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // Counts the bytes the server managed to write. It is atomic because the server's threads add
    // to it while the test resets and reads it.
    std::atomic<std::size_t> sent{0};

private:
    bool write_piece(httplib::DataSink& sink) {
        // The total is a whole number of pieces, so the last one ends exactly at the length
        // "/stated" announces. In the chunked answer, done() marks the end.
        if (sent >= kTotal) {
            sink.done();
            return true;
        }
        // The write fails once the client has closed the connection; returning false then ends the
        // answer.
        if (!sink.write(piece_.data(), piece_.size())) return false;
        sent += piece_.size();
        return true;
    }

    std::string piece_ = std::string(kPiece, ' ');
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(FeedAnswerTest, AnOversizedAnswerIsRefusedWithoutReadingItAll) {
    EndlessFeed feed;
    const SigningKey maker;
    HttpOptions options;
    options.user_agent = "test";
    options.whole_timeout = std::chrono::seconds(30);
    // Without a stated length the client has to count what arrives; with one, the header already
    // tells it the size. Both must lead to the same refusal.
    for (const char* path : {"/unstated", "/stated"}) {
        SCOPED_TRACE(path);
        // Both paths share the counter, so it starts again for each. At most 32 MiB, an eighth of
        // the total, may have been written by the time the client refuses at 1 MiB.
        feed.sent = 0;
        const auto result = fetch_checked_release(feed.url(path), options, maker.public_key());
        EXPECT_EQ(result, std::unexpected(FeedFailure{FeedFailureKind::Refused,
                                                      "The update server's answer is larger than 1048576 bytes."}));
        // What the socket buffers took in before the refusal, far from the whole answer.
        EXPECT_LT(feed.sent.load(), EndlessFeed::kTotal / 8);
    }
}

// A plain HTTP feed on the loopback that offers one signed release and serves its installer.
class ReleaseFeed {
public:
    // The record needs the bound port for its url, and the handlers read it without a lock. So the
    // port is bound first, the record filled in next, and the serving thread started last.
    ReleaseFeed(const SigningKey& maker, std::string installer) : installer_(std::move(installer)) {
        server_.set_keep_alive_max_count(1);
        server_.Get("/latest", [this](const httplib::Request& req, httplib::Response& res) {
            note_agent(req);
            res.set_content(record_.dump(), "application/json");
        });
        server_.Get("/" + kSystemInstaller, [this](const httplib::Request& req, httplib::Response& res) {
            note_agent(req);
            res.set_content(installer_, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ReleaseInfo release;
        release.version = "999.0.0";
        release.file = kSystemInstaller;
        release.size = installer_.size();
        release.sha512 = to_hex(sha512_bytes(installer_));
        record_ = {
            {"version", release.version},         {"file", release.file},
            {"url", url("/" + kSystemInstaller)}, {"size", release.size},
            {"sha512", release.sha512},           {"signature", to_base64(maker.sign(signed_release_text(release)))}};
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_until_listening(server_);
    }
    ~ReleaseFeed() {
        server_.stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Hands out a copy made under the lock, because a server thread may be adding to the list at
    // the same moment.
    std::vector<std::string> agents() {
        const std::lock_guard lock(mutex_);
        return agents_;
    }

private:
    // Called by both routes, so the list covers the feed check as well as the installer's
    // download.
    void note_agent(const httplib::Request& req) {
        const std::lock_guard lock(mutex_);
        agents_.push_back(req.get_header_value("User-Agent"));
    }

    std::string installer_;
    nlohmann::json record_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> agents_;
};

// Drops the '\r' of Windows line ends so that the same expected lines fit both systems. A file
// that can't be opened gives an empty list.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The whole way as the program goes it: the check asks the feed, the signed record passes, the
// installer comes down, is started with this system's switches, and the program ends.
TEST(UpdateInstallTest, TheProgramInstallsTheSignedReleaseOfItsOwnSystem) {
    test::TempDir dir;
    const SigningKey maker;
    // A real program that records its arguments, padded to a size the feed may name.
    std::string installer = test::read_bytes(VRN_FAKE_INSTALLER);
    ASSERT_FALSE(installer.empty());
    // The zero bytes go behind the program's own, so it still starts. The result is at least 4096
    // bytes above the smallest allowed size.
    installer.resize(std::max<std::size_t>(installer.size(), min_installer_size) + 4096, '\0');
    ReleaseFeed feed(maker, installer);
    const fs::path record = dir / "installer-arguments.txt";
    // The environment is set before the program starts, because a process gets its variables at
    // its start. The installer's record path has to reach one process further, to the installer
    // the program launches.
    const test::ScopedEnv feed_address("VRN_MM_UPDATE_FEED", feed.url("/latest"));
    // The view points into a temporary key that lives until the end of this statement, by which
    // time to_hex() has copied its 32 bytes into 64 digits.
    const test::ScopedEnv feed_key(
        "VRN_MM_UPDATE_KEY", to_hex(std::string_view(reinterpret_cast<const char*>(maker.public_key().data()), 32)));
    const test::ScopedEnv record_at("VRN_FAKE_INSTALLER_RECORD", record.string());

    test::AppRunOptions options;
    options.exe = VRN_APP_EXE;
    options.local_app_data = dir / "local";
    options.token = std::string(64, 'a');
    fs::create_directories(options.local_app_data);
    test::AppRun app(options);
    // A port of 0 means the program did not come up; its first line of output is shown to explain
    // why.
    ASSERT_GT(app.port(), 0) << app.first_line();
    httplib::Client client("127.0.0.1", app.port());
    client.set_read_timeout(120, 0);
    // The same token the program was started with goes along with each request.
    const httplib::Headers headers = {{"x-vrn-token", options.token}};

    const auto checked = client.Post("/invoke/update_check", headers, "{}", "application/json");
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->status, 200) << checked->body;
    EXPECT_EQ(nlohmann::json::parse(checked->body).value("status", ""), "available") << checked->body;

    // The program ends while it answers, so the answer itself may never come.
    (void)client.Post("/invoke/update_install", headers, "{}", "application/json");
    // The exit code is checked as well as the exit: the program has to end by itself with 0 within
    // two minutes.
    EXPECT_EQ(app.wait_for_exit(std::chrono::minutes(2)), 0);
    // The installer is a process of its own and may write its record after the program has gone,
    // so the test looks up to 1200 times, 100 ms apart, for about two minutes.
    for (int i = 0; i < 1200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lines_of(record), kInstallerSwitches);
    const fs::path update = options.local_app_data / "com.vrn.mapmanager" / "update";
    EXPECT_EQ(test::read_bytes(update / kSystemInstaller), installer);
    // The note names the version the installer brings, so the start of that version clears it.
    EXPECT_EQ(test::read_bytes(update / std::string(downloaded_release_note)), "999.0.0");
    // Every request the feed saw, from the check to the download, must name the program at the
    // start and this system at the end.
    for (const std::string& agent : feed.agents())
        EXPECT_TRUE(agent.starts_with("VRN-Map-Manager/") && agent.ends_with(kSystemAgent)) << agent;
}

// The update folder as a start finds it: the installer goes once the version it installs (or a
// newer one) runs, or when no note says which version it installs; a newer release's installer
// that has not run yet stays for its installation.
TEST(InstalledUpdateTest, TheInstallerGoesOnceItsVersionRuns) {
    struct Case {
        const char* what;
        std::optional<std::string> note;
        bool kept;
    };
    // The running version is taken as 1.2.0. The older version's note ends in a newline, so the
    // reading has to cope with one.
    const Case cases[] = {
        {"the running version's", "1.2.0", false},
        {"an older version's", "1.1.9\n", false},
        {"no note", std::nullopt, false},
        {"a note that names no version", "latest", false},
        {"a newer version's, not installed yet", "1.3.0", true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path folder = dir / "update";
        // A subfolder shows that the clean-up takes files only; it must still be there in every
        // case.
        fs::create_directories(folder / "kept-folder");
        test::write_bytes(folder / "vrn-map-manager-1.2.0-setup.exe", "installer");
        test::write_bytes(folder / "vrn-map-manager-1.3.0-setup.exe.part", "part");
        // Without a note nothing is written, which is a different case from a note with unusable
        // text.
        if (c.note) test::write_bytes(folder / std::string(downloaded_release_note), *c.note);
        const auto removed = remove_installed_update(folder, "1.2.0");
        EXPECT_EQ(fs::exists(folder / "vrn-map-manager-1.2.0-setup.exe"), c.kept) << c.what;
        EXPECT_EQ(fs::exists(folder / "vrn-map-manager-1.3.0-setup.exe.part"), c.kept) << c.what;
        EXPECT_EQ(fs::exists(folder / std::string(downloaded_release_note)), c.kept && c.note) << c.what;
        // The list names what was removed: nothing when kept, otherwise the installer and the part
        // file, plus the note if there was one. That makes 3 for "1.2.0" and 2 for no note.
        EXPECT_EQ(removed.size(), c.kept ? 0u : 2u + (c.note ? 1u : 0u)) << c.what;
        EXPECT_TRUE(fs::is_directory(folder / "kept-folder")) << c.what;
    }
    test::TempDir dir;
    // A folder that doesn't exist is no error: there is simply nothing to report.
    EXPECT_TRUE(remove_installed_update(dir / "no-such-folder", "1.2.0").empty());
}

// The program's start clears the installer that brought the running version.
TEST(InstalledUpdateTest, TheProgramsStartRemovesTheInstallerOfItsOwnVersion) {
    test::TempDir dir;
    test::AppRunOptions options;
    options.exe = VRN_APP_EXE;
    options.local_app_data = dir / "local";
    options.token = std::string(64, 'a');
    const fs::path update = options.local_app_data / "com.vrn.mapmanager" / "update";
    fs::create_directories(update);
    test::write_bytes(update / kSystemInstaller, "installer");
    // The note carries the running version while the installer's name says 999.0.0. The file goes
    // all the same, because the note decides and not the name.
    test::write_bytes(update / std::string(downloaded_release_note), std::string(app_version));
    test::AppRun app(options);
    ASSERT_GT(app.port(), 0) << app.first_line();
    // Checked as soon as the port is known, so the clean-up has to be finished before the program
    // reports that it is ready.
    EXPECT_FALSE(fs::exists(update / kSystemInstaller));
    EXPECT_FALSE(fs::exists(update / std::string(downloaded_release_note)));
    (void)app.stop();
}

}  // namespace
}  // namespace vrn
