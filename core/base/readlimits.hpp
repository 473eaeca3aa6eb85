#pragma once
// How much of a file the program reads at most, by what the file is. Files the user or a map names
// are outside input: a name can lead to a sparse file of gigabytes or to a device without end, and
// each read is held in memory whole, so every read stops at the limit of its kind.

#include <array>
#include <cstdint>
#include <string_view>

namespace vrn {

enum class ReadKind : std::uint8_t {
    Text,      // XML, scenes (i3d), JSON and other text files
    Picture,   // DDS, PNG and JPEG pictures
    Layer,     // density maps, info layers and the PNG pictures of layers
    ZipEntry,  // one entry of a zip, unpacked into memory
    Any,       // any other file read whole: compared, stamped or copied
};

struct ReadLimit {
    ReadKind kind;
    std::uint64_t max_bytes;
    std::string_view noun;  // what the refusal calls such a file
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The largest real files of each kind are far below these: a 16x map's scene is some 100 MB, an
// 8192 x 8192 texture with its mip levels under 400 MB, a 16384 x 16384 density map under 1 GiB.
inline constexpr std::array kReadLimits{
    ReadLimit{ReadKind::Text, 256 * kMiB, "text file"},    ReadLimit{ReadKind::Picture, 1024 * kMiB, "picture"},
    ReadLimit{ReadKind::Layer, 2048 * kMiB, "layer file"}, ReadLimit{ReadKind::ZipEntry, 2048 * kMiB, "zip entry"},
    ReadLimit{ReadKind::Any, 2048 * kMiB, "file"},
};

constexpr const ReadLimit& read_limit(ReadKind kind) {
    for (const ReadLimit& row : kReadLimits) {
        if (row.kind == kind) return row;
    }
    return kReadLimits.back();
}

// Files larger than this are not opened for editing as text (Edit XML): a findings' advice to mend
// a file there holds for these only.
inline constexpr std::uint64_t map_text_read_limit = 4 * kMiB;

// What a zip's entries may unpack to. One entry may declare 100 times its compressed size, but
// never less than 1 GiB: a pure ratio would refuse real maps (uniform layers and DDS files shrink
// a thousandfold) while the floor keeps those and a small zip still cannot claim gigabytes.
inline constexpr std::uint64_t kZipInflateRatio = 100;
inline constexpr std::uint64_t kZipInflateFloor = 1024 * kMiB;

// A whole zip extracted into a working copy: at most 20 times the zip's size (a real map, holding
// pictures and layers that are compressed already, unpacks to a few times its zip), at least
// 2 GiB, and never more than 64 GiB, so that many entries which each pass cannot add up to a bomb.
struct ZipTotalLimit {
    std::uint64_t ratio = 20;
    std::uint64_t floor = 2048 * kMiB;
    std::uint64_t cap = 64 * 1024 * kMiB;
};

constexpr std::uint64_t zip_total_size_limit(std::uint64_t zip_size, const ZipTotalLimit& limit = {}) {
    const std::uint64_t by_ratio =
        limit.ratio != 0 && zip_size > UINT64_MAX / limit.ratio ? UINT64_MAX : zip_size * limit.ratio;
    const std::uint64_t floored = by_ratio > limit.floor ? by_ratio : limit.floor;
    return floored < limit.cap ? floored : limit.cap;
}

}  // namespace vrn
