/*
 * Carries a release from the feed's answer to a started installer. A feed answer has to pass the
 * record rules and then the signature check before it becomes a FeedResult with a release in it.
 * The download reuses a file whose hash already matches, or else streams the body through a
 * PartWriter that counts, hashes and writes in one pass, after which finish_part closes, checks
 * and renames the file. Nothing is remembered between calls except the files in the update folder,
 * where the noted version decides whether a start clears them.
 */
#include "app/updates/updateinstall.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "platform/updatetools.hpp"
#include "platform/files.hpp"
#include "platform/opener.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be private to this file. Releases signed with any other key are refused.
const Ed25519PublicKey release_public_key = {
    0x9d, 0xb4, 0xd2, 0x4c, 0xf8, 0x59, 0x85, 0x5d, 0x2d, 0x53, 0xaf, 0xe5, 0xb1, 0xcd, 0xb7, 0x50,
    0xff, 0x80, 0xb8, 0xc6, 0x9f, 0x24, 0x76, 0x64, 0x7e, 0xbb, 0x4b, 0x56, 0x09, 0x8f, 0xcf, 0x02,
};

namespace {

// Read size for hashing a file on disk; pieces from the network come in whatever size the client
// hands over.
constexpr std::size_t kPieceBytes = 65536;
constexpr auto kReportEvery = std::chrono::milliseconds(200);
constexpr std::string_view kDownloadTooBig = "The download is bigger than it should be.";
constexpr std::string_view kChecksumMismatch =
    "The downloaded installer doesn't match its checksum, so it wasn't run. Try again, or download it from the "
    "website.";

std::string save_error(const std::error_code& ec) { return fmt::format("Couldn't save the update: {}", ec.message()); }

// Hands the message back so that a caller can clean up and fail in one expression. A removal that
// fails is ignored, since the message already tells why the download ended.
std::string discard_part(const fs::path& part, std::string message) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return message;
}

// Closes the part file once, whichever way the download ends.
struct PartFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using PartFile = std::unique_ptr<std::FILE, PartFileCloser>;

// The body of the download, written to the part file and hashed on the way.
struct PartWriter {
    PartFile out;
    Sha512 digest;
    // Counts a piece before it is written, so it can exceed the bytes on disk when take refuses
    // one.
    std::uint64_t done = 0;
    std::uint64_t size = 0;
    // Starts a second in the past, so the first piece is reported at once instead of after 200 ms.
    std::chrono::steady_clock::time_point last_report = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    std::optional<std::string> failure;
    const ProgressReport* report = nullptr;

    bool take(std::string_view piece) {
        done += piece.size();
        // Tested before hashing and writing, so the piece that crosses the limit reaches neither.
        // With size 2000000 and 1966080 bytes done, a piece of 65536 makes 2031616 and is refused.
        if (done > size) {
            failure = std::string(kDownloadTooBig);
            return false;
        }
        digest.update(piece);
        // A short write means the disk didn't take the whole piece. The digest already includes
        // it, so the attempt can't be continued from here.
        if (std::fwrite(piece.data(), 1, piece.size(), out.get()) != piece.size()) {
            failure = save_error(std::make_error_code(std::errc::io_error));
            return false;
        }
        if (const auto now = std::chrono::steady_clock::now(); now - last_report > kReportEvery) {
            last_report = now;
            (*report)(done, size);
        }
        return true;
    }
};

// A part file made anew: whatever had its name before (an earlier attempt's file, or a link) is
// removed, not written through, and the new one is made only if nothing took the name meanwhile.
std::expected<PartFile, std::string> open_part_file(const fs::path& part) {
    std::error_code ignored;
    fs::remove(part, ignored);
    PartFile file(platform::create_new_file(part));
    // errno still holds the reason only if nothing else runs between the failed creation and this
    // line.
    if (!file) return std::unexpected(save_error(std::error_code(errno, std::generic_category())));
    return file;
}

std::expected<fs::path, std::string> finish_part(PartWriter& writer, const fs::path& part, const fs::path& installer,
                                                 const ReleaseInfo& release) {
    // fclose writes out what is still buffered, so a full disk may show up only here; the result
    // has to be checked. release() gives up ownership first, otherwise the deleter would close the
    // file a second time.
    const bool closed = std::fclose(writer.out.release()) == 0;
    (*writer.report)(writer.done, writer.size);
    if (!closed) return std::unexpected(discard_part(part, save_error(std::make_error_code(std::errc::io_error))));
    // Comes before the checksum so that a short body gets the message with the byte counts; its
    // hash would not match either.
    if (writer.done != release.size)
        return std::unexpected(discard_part(
            part, fmt::format("The download stopped early ({} of {} bytes). Try again.", writer.done, release.size)));
    if (writer.digest.finish_hex() != release.sha512)
        return std::unexpected(discard_part(part, std::string(kChecksumMismatch)));
    std::error_code ec;
    // The old installer is cleared out of the way first. Its error doesn't matter: rename
    // overwrites ec, and the test below sees the rename's result alone.
    fs::remove(installer, ec);
    fs::rename(part, installer, ec);
    if (ec) return std::unexpected(save_error(ec));
    return installer;
}

}  // namespace

fs::path update_folder(const fs::path& data_dir) { return data_dir / "update"; }

void note_downloaded_release(const fs::path& folder, std::string_view version) {
    (void)file_ops().write_file(folder / utf8_path(downloaded_release_note), version);
}

std::vector<fs::path> remove_installed_update(const fs::path& folder, std::string_view running_version) {
    std::vector<fs::path> removed;
    // With "1.3.0" noted and 1.2.0 running, the installer is still waiting and everything stays.
    // Once 1.3.0 runs, the note is no longer newer and the files go. A missing note, or one that
    // isn't a version, also leads to the clearing.
    if (const auto note = read_text(folder / utf8_path(downloaded_release_note));
        note && is_newer(trim_white_space(*note), running_version))
        return removed;
    std::error_code ec;
    std::vector<fs::path> files;
    // Paths are collected first and removed afterwards, because changing a folder while iterating
    // over it leaves open what the iterator still shows. A missing folder sets ec, so the loop
    // doesn't run and the result is empty.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        if (!file_ops().remove(file)) removed.push_back(file);
    }
    return removed;
}

std::optional<std::string> file_sha512_hex(const fs::path& path) {
    const PartFile in(platform::open_file_no_link(path));
    Sha512 digest;
    if (!in || !digest.ready()) return std::nullopt;
    std::vector<char> piece(kPieceBytes);
    std::size_t count = 0;
    // fread gives 0 both at the end and on an error, so ferror below tells them apart; without it
    // a half-read file would get a valid-looking hash.
    while ((count = std::fread(piece.data(), 1, piece.size(), in.get())) > 0)
        digest.update(std::string_view(piece.data(), count));
    if (std::ferror(in.get())) return std::nullopt;
    return digest.finish_hex();
}

std::expected<fs::path, std::string> download_installer(const ReleaseInfo& release, const fs::path& folder,
                                                        const HttpOptions& options, const ProgressReport& report) {
    if (const std::error_code ec = platform::make_private_folder(folder)) return std::unexpected(save_error(ec));
    const fs::path installer = folder / utf8_path(release.file);
    // A file that is missing or can't be read gives no hash, which compares unequal to the
    // expected text and leads on to the download. A match reports full progress, as a finished
    // download would.
    if (file_sha512_hex(installer) == release.sha512) {
        report(release.size, release.size);
        return installer;
    }
    // Lies in the same folder as the installer, so the final rename doesn't cross file systems.
    // "a.run" is downloaded as "a.run.part".
    const fs::path part = utf8_path(path_utf8(installer) + ".part");
    PartWriter writer;
    writer.size = release.size;
    writer.report = &report;
    HttpOptions capped = options;
    // Lets the client stop an oversized body by itself; take keeps the same limit on what it is
    // handed.
    capped.max_body_bytes = release.size;
    // The part file is made at the first piece, so a request that fails before any body arrives
    // touches nothing on disk.
    bool opened = false;
    const auto answer = http_get_streamed(release.url, capped, [&](std::string_view piece) {
        if (!opened) {
            opened = true;
            auto file = open_part_file(part);
            if (!file)
                writer.failure = file.error();
            else
                writer.out = std::move(*file);
        }
        // The failure is tested first: when the part file couldn't be made, out is null and take
        // must not run.
        return !writer.failure && writer.take(piece);
    });
    // Windows removes no file that is still open: a part file given up is closed first.
    if (!answer || writer.failure) writer.out.reset();
    // Separated from the other client errors because trying again wouldn't help with a body larger
    // than the release states.
    if (!answer && answer.error().too_large) return std::unexpected(discard_part(part, std::string(kDownloadTooBig)));
    if (!answer && !opened) return std::unexpected(answer.error().message());
    if (!answer)
        return std::unexpected(
            discard_part(part, fmt::format("The download stopped ({}). Try again.", answer.error().cause)));
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(fmt::format("The download failed (the server answered {}).", answer->status));
    if (writer.failure) return std::unexpected(discard_part(part, *writer.failure));
    // A 2xx answer with an empty body never called the receiver. An empty part file is made here
    // so that finish_part can treat it like any short download and report 0 bytes.
    if (!opened) {
        auto file = open_part_file(part);
        if (!file) return std::unexpected(file.error());
        writer.out = std::move(*file);
    }
    return finish_part(writer, part, installer, release);
}

// The signature is over these exact bytes. Changing a label, the order or a line break, or
// trimming the "v" of a version, makes existing signatures fail.
std::string signed_release_text(const ReleaseInfo& release) {
    return fmt::format("VRN Map Manager release\nversion {}\nfile {}\nsize {}\nsha512 {}\n", release.version,
                       release.file, release.size, release.sha512);
}

std::optional<std::string> release_signature_refusal(const ReleaseInfo& release, const Ed25519PublicKey& key) {
    // Three outcomes: verified, not verified, and an error when the check itself couldn't be done.
    // Only the first lets the release through; the other two differ in the wording alone.
    const auto verdict = ed25519_verifies(key, signed_release_text(release), release.signature);
    if (verdict && *verdict) return std::nullopt;
    const std::string reason = verdict ? std::string("its signature isn't the makers'")
                                       : fmt::format("its signature couldn't be checked ({})", verdict.error());
    return fmt::format("The update wasn't offered: {}. Download the update from {} instead.", reason,
                       url_host(site_base_address));
}

FeedResult checked_release(long status, std::string_view body, std::string_view feed_address,
                           const Ed25519PublicKey& key) {
    // Separates a server that answered with a bad record from one that gave no record. A broken
    // record with status 200 is Refused, while a failure with status 503 is Unreachable.
    const bool answered = status >= 200 && status <= 299;
    auto release = release_from_feed(status, body, feed_address);
    if (!release)
        return std::unexpected(FeedFailure{answered ? FeedFailureKind::Refused : FeedFailureKind::Unreachable,
                                           std::move(release.error())});
    // No release, as after a 404, has nothing to verify and is passed on as a successful empty
    // result.
    if (*release)
        if (auto refusal = release_signature_refusal(**release, key))
            return std::unexpected(FeedFailure{FeedFailureKind::Refused, std::move(*refusal)});
    return std::move(*release);
}

FeedResult fetch_checked_release(std::string_view feed_address, const HttpOptions& options,
                                 const Ed25519PublicKey& key) {
    HttpOptions capped = options;
    capped.max_body_bytes = max_feed_bytes;
    const auto answer = http_get(feed_address, capped);
    if (!answer) {
        // An answer over the cap did come from a server, so it counts as a refusal and withdraws
        // an earlier offer; other request failures leave that offer standing.
        const auto kind = answer.error().too_large ? FeedFailureKind::Refused : FeedFailureKind::Unreachable;
        return std::unexpected(FeedFailure{kind, answer.error().message()});
    }
    return checked_release(answer->status, answer->body, feed_address, key);
}

std::error_code start_installer(const fs::path& installer) {
#ifdef _WIN32
    // The NSIS installer's switches: silent, as an update, and start the program again.
    return platform::spawn_detached(installer, {"/S", "/UPDATE", "/R"});
#else
    // Starting the file directly needs execute permission. The add option keeps the existing bits:
    // mode 0600 becomes 0711.
    std::error_code ec;
    fs::permissions(installer, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return ec;
    return platform::spawn_detached(installer, {"--silent", "--update", "--restart"});
#endif
}

}  // namespace vrn
