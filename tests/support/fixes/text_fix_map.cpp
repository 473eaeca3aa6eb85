/*
 * Keeps one temporary folder with the map in its "map" subfolder, so that backups and other
 * folders can lie beside the map without showing up in its snapshot.
 */
#include "support/fixes/text_fix_map.hpp"

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// map_ is built from temp_, so temp_ must stay declared first in the class.
TextFixMap::TextFixMap() : map_(temp_ / "map") { fs::create_directories(map_); }

fs::path TextFixMap::write(std::string_view rel, std::string_view bytes) const {
    return temp_.write("map/" + std::string(rel), bytes);
}

std::string TextFixMap::read(std::string_view rel) const { return temp_.read("map/" + std::string(rel)); }

Backup TextFixMap::open_backup() const {
    auto backup = begin_backup(temp_ / "backups", map_, "Fix the map");
    EXPECT_TRUE(backup) << (backup ? std::string() : backup.error().message());
    return std::move(*backup);
}

std::map<std::string, std::string> TextFixMap::snapshot() const {
    std::map<std::string, std::string> files;
    // Only regular files are listed, so an empty folder left behind does not show in a comparison.
    for (const auto& entry : fs::recursive_directory_iterator(map_))
        if (entry.is_regular_file()) files[rel_path(map_, entry.path())] = read_bytes(entry.path());
    return files;
}

fs::path TextFixMap::beside(std::string_view name) const {
    fs::path path = temp_ / name;
    fs::create_directories(path);
    return path;
}

// Each code point becomes one byte: C3 A9 (U+00E9) turns into E9. From U+0100 up only the low
// eight bits would remain.
std::string textfix_latin1(std::string_view utf8) {
    std::string bytes;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(utf8, pos, len);
        bytes += static_cast<char>(static_cast<unsigned char>(cp));
        pos += len;
    }
    return bytes;
}

}  // namespace vrn::test
