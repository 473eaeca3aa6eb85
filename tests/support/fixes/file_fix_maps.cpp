/*
 * Wraps a temporary map folder for fix tests and produces compressed textures to put in it. A test
 * writes files, runs a fix through apply, and then reads the files and the recorded paths back.
 */
#include "support/fixes/file_fix_maps.hpp"

#include <algorithm>
#include <stdexcept>

#include <squish.h>

#include "core/formats/dds/ddswrite.hpp"
#include "core/store/backup.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// map_ is derived from temp_, so temp_ must stay declared before it. The folder is created at
// once, so even a map with no files exists.
FileFixMap::FileFixMap() : map_(temp_ / "map") { fs::create_directories(map_); }

fs::path FileFixMap::write(std::string_view rel, std::string_view bytes) const {
    const fs::path path = map_ / rel;
    write_bytes(path, bytes);
    return path;
}

std::string FileFixMap::read(std::string_view rel) const { return read_bytes(map_ / rel); }

bool FileFixMap::exists(std::string_view rel) const { return fs::exists(map_ / rel); }

Result<FixDone> FileFixMap::apply(const std::function<Result<FixDone>(Backup&)>& body) const {
    // The backups lie beside the map folder, so they do not show up among the map's files.
    auto backup = begin_backup(temp_ / "backups", map_, "Fix the map");
    if (!backup) return fail(std::move(backup.error()));
    auto done = body(*backup);
    // The paths are copied before the backup is moved away below, so they are available after a
    // failed body as well.
    recorded_.clear();
    for (const FileRec& rec : backup->manifest.files) recorded_.push_back(rec.path);
    if (!done) {
        (void)rollback_backup(std::move(*backup));
        // The caller gets the body's own error, not the outcome of the rollback.
        return done;
    }
    if (auto finished = finish_backup(std::move(*backup)); !finished) return fail(std::move(finished.error()));
    return done;
}

std::string filefix_dds(const Rgba8Image& picture, std::string_view fourcc, std::uint32_t mip_levels) {
    // Any other fourcc is compressed as DXT1.
    const bool dxt5 = fourcc == "DXT5";
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourRangeFit;
    std::vector<std::string> levels;
    std::uint32_t w = picture.width, h = picture.height;
    for (std::uint32_t level = 0; level < mip_levels; ++level) {
        // Each smaller level is scaled from the full picture rather than from the level before, so
        // losses do not add up.
        const Rgba8Image source = level == 0 ? picture : downscale_box(picture, w, h);
        // The compressor writes straight into this buffer, so it needs its full size first: 16
        // bytes a block for DXT5, 8 for DXT1.
        std::string blocks(static_cast<std::size_t>(block_level_size(w, h, dxt5 ? 16 : 8)), '\0');
        squish::CompressImage(source.pixels.data(), static_cast<int>(w), static_cast<int>(h), blocks.data(), flags);
        levels.push_back(std::move(blocks));
        // Sides are halved but stay at least 1, so 8x2 goes on to 4x1 and then 2x1.
        w = std::max<std::uint32_t>(w / 2, 1), h = std::max<std::uint32_t>(h / 2, 1);
    }
    auto bytes = write_dds_classic(picture.width, picture.height, fourcc, levels);
    if (!bytes) throw std::runtime_error(bytes.error().message());
    return *bytes;
}

}  // namespace vrn::test
