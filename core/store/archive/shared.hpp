#pragma once
// What the parts of the zip handling share: the texts they show, the block they stream in, libzip's
// archives and its errors, entry names, and the working copy's stamp.

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

// What this module says to the user; a stale working copy is `stale_working_copy_text`.
inline constexpr struct ArchiveTexts {
    std::string_view zip_failed = "{}: {}";
    std::string_view extract_job = "Extracting {}";
    std::string_view commit_job = "Writing {}";
    std::string_view writing_zip = "Writing the map's zip";
    std::string_view checking_zip = "Checking the map's zip";
    std::string_view cannot_create = "cannot create the file";
    std::string_view write_failed = "write failed";
    std::string_view outside_map = "{} is not a path inside the map; {} was left untouched.";
    std::string_view entry_too_packed =
        "{}: the entry {} declares {} bytes unpacked from {} compressed bytes, more than the {} bytes allowed for "
        "it (100 times its compressed size, at least 1 GiB). Nothing was extracted, as such an entry is taken for a "
        "zip bomb; repack the zip if the file is genuine, then open the map again.";
    std::string_view entry_grows =
        "{}: the entry {} unpacks to more than the {} bytes it declares. Extraction stopped and nothing extracted "
        "was kept, as such an entry is taken for a zip bomb; repack the zip, then open the map again.";
    std::string_view zip_too_packed =
        "{} unpacks to {} bytes from {} bytes of zip, more than the {} bytes allowed for it ({} times the zip's "
        "size, at least {} and at most {} bytes). Nothing was extracted, as such a zip is taken for a zip bomb; "
        "repack the zip if its files are genuine, then open the map again.";
    std::string_view entry_short = "the entry {} ended before the size it declares";
    std::string_view file_and_folder =
        "{} holds {} both as a file and as a folder of other entries, so the map cannot be opened: no folder can "
        "hold both. Nothing was extracted; repack the zip so that the name stands for one of them, then open the "
        "map again.";
    std::string_view no_room =
        "{} unpacks to {} bytes, but the drive of {} has {} bytes free and {} of them are kept free. Nothing was "
        "extracted; make room on that drive, then open the map again.";
    std::string_view not_verified = "The rebuilt zip failed verification; {} was left untouched.";
    // The change itself is rolled back in the working copy, so the kept zip holds a change without a
    // backup: it is never offered as something to put in place by hand, and goes with the rollback.
    std::string_view not_replaced_kept =
        "The map's zip {} was not changed: {}. Make room on the zip's drive or make its folder writable, then run "
        "the change again.";
    std::string_view zip_in_use =
        "The map's zip {} was not changed: it is open in another program (the game?): close it and try again.";
    std::string_view not_replaced_lost =
        "The map's zip {} was not changed: {}. No copy of the update could be kept either ({}). Make room on the "
        "zip's drive or make its folder writable, then run the change again.";
    std::string_view kept_not_verified = "the copy built at {} failed verification";
    std::string_view same_name_twice =
        "{} holds two entries named {}. It was not changed, as writing it back would keep only one of them; repack "
        "the zip so that every file is in it once, then run the change again.";
    std::string_view same_name_in_two_cases =
        "{} holds the entries {} and {}, whose names differ only in letter case or separators. It was not changed, as writing it "
        "back would keep only one of them; repack the zip so that every file is in it once, then run the change "
        "again.";
} archive_texts{};

inline constexpr std::size_t kBlock = std::size_t{1} << 20;  // streaming block, both directions

struct ZipDiscard {
    void operator()(zip_t* archive) const {
        if (archive != nullptr) zip_discard(archive);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

// The map's zip opened for the commit, read through a large buffer: the raw copy reads the
// whole file in small pieces. The check opens the rebuilt zip the same way, through this
// program's own file opening, which shares the file with the writer still flushing it.
struct CopySource {
    std::unique_ptr<char[]> buffer;  // the file's stdio buffer: outlives the archive
    ZipPtr archive;
};

Result<CopySource> open_zip_for_copy(const fs::path& zip, int flags = ZIP_RDONLY);

// libzip's text for an error, or the program's own when libzip has none.
std::string zip_text(zip_error_t* error);
std::string archive_error_text(zip_t* archive);

// How far below the top a "/"- or "\"-separated relative name ends: none when it is absolute,
// names a drive, holds NUL or climbs above the top at any point.
std::optional<int> relative_depth(std::string_view name);

// The entry's name as UTF-8 (libzip's guess: marked UTF-8, else CP437 unless valid UTF-8).
std::optional<std::string> entry_name(zip_t* archive, zip_uint64_t index);

// Whether the working copy is a folder whose stamp file holds `stamp`.
bool working_copy_is_current(const fs::path& work_dir, std::string_view stamp);

// The zip holds the change now: the commit has happened whatever follows. A stamp that cannot be
// renewed is deleted, so the next locked command rebuilds from the new zip.
void renew_stamp(const fs::path& zip, const fs::path& work_dir);

}  // namespace vrn::archive_parts
