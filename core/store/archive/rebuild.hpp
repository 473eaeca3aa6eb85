#pragma once
// The rebuilt zip of a commit: the plan of changes it follows, what it must hold, and its build
// beside the map's zip (the unchanged entries copied raw or by libzip, the changed files deflated).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/archive/rawcopy.hpp"
#include "core/store/archive/shared.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

// One changed path and, when the zip held it, the entry's own name.
struct Change {
    std::string path;
    std::optional<std::string> entry_name;
};

struct CommitPlan {
    std::vector<Change> changes;
    std::unordered_map<std::string, std::size_t> by_lower;  // lower-cased path -> its change
    // The map's zip's entries, each read once: name (UTF-8), what it declares, and whether a change
    // replaces or removes it. The names are seen where they lie in the raw reader's directory, or
    // in `decoded` when libzip read them.
    std::vector<std::string_view> names;
    std::vector<std::string> decoded;
    std::vector<DeclaredEntry> declared;
    std::vector<bool> replaced;
};

// The map's zip as the commit reads it: by the raw reader alone when it follows the zip and every
// name reads as it lies there, else by libzip too, whose names and sums the plan then takes. The
// raw reader's records are then copied raw only where they are what libzip read.
struct MapZip {
    std::optional<RawSource> raw;
    std::optional<CopySource> libzip;

    zip_t* archive() const { return libzip ? libzip->archive.get() : nullptr; }
    // The map's zip is closed before it is replaced.
    void close() {
        raw.reset();
        libzip.reset();
    }
};

// The first entry of a run of entries copied raw, or an entry written after them: where its local
// header lies in the rebuilt zip and its raw name.
struct RunStart {
    std::uint64_t local_header = 0;
    std::string raw_name;
};

// What a rebuilt zip must hold: every entry's declared sums in order, the copied entries first,
// and when libzip copied them, every entry's name. `runs` is set when they were copied raw; the
// central directory written after them is then kept, its records first.
struct BuiltZip {
    std::vector<std::string> names;
    std::vector<DeclaredEntry> declared;
    std::optional<std::vector<RunStart>> runs;
    std::string directory;
    std::uint64_t directory_at = 0;
    std::size_t records = 0;           // in `directory`
    std::size_t records_size = 0;      // bytes of them, before the zip's end records
    std::optional<bool> verified;      // set when the check ran while the zip went to the disk
    std::uint64_t progress_total = 0;  // what the commit's progress counts up to
};

// A failed build. `at_output` when writing the new file failed (a full drive, a read-only folder):
// the same build may then succeed in another place.
struct BuildFailure {
    CoreError error;
    bool at_output = false;
};

// Writes the rebuilt zip into `out`: unchanged entries of the map's zip, then the changed files.
std::expected<BuiltZip, BuildFailure> build_zip(const MapZip& source, const fs::path& zip, const CommitPlan& plan,
                                                const fs::path& work_dir, const fs::path& out);

// Reads the rebuilt zip back before it replaces the map's zip: its central directory is read
// (after a raw copy by the reader that found the records to copy, in one pass; else by libzip),
// and every entry must then hold the expected name in order and declare the expected sums, the
// sums libzip read from the map's zip or took from the written files. No entry's data is read
// again. The copied entries' bytes were moved by the system in
// ranges whose bounds were checked against the map's zip before the copy, and whose places the
// local header starting each run now confirms (a range cut short, shifted or misplaced leaves a
// header that is not where its record says). The written entries' deflated bytes were each
// inflated again as they were made and gave back the file; their local headers must lie where
// their records say. Reading the data back right after writing would only read the same cached
// pages again, proving nothing about the disk that the flush before the rename does not already
// ensure. Whether the map's zip held good data for the copied entries was never this commit's to
// decide: they stay as faithful as they came. When libzip copied the entries itself, it checks
// each local header against its record.
bool verify_rebuilt(const fs::path& temp_zip, const BuiltZip& built);

// The check's verdict: the one given while the zip went to the disk, else a check now.
bool rebuilt_is_sound(const fs::path& temp_zip, const BuiltZip& built);

}  // namespace vrn::archive_parts
