#pragma once
// A map folder for the text fixes' tests: files written below it, read back byte for byte, a
// backup opened on it, and a snapshot of every file to show that a rollback put everything back.
//
//   test::TextFixMap map;
//   map.write("modDesc.xml", "<modDesc>...</modDesc>");
//   Backup backup = map.open_backup();
//   apply_texts(map.dir(), backup);

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/store/backup.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

class TextFixMap {
public:
    TextFixMap();

    // The map folder ("map" in a temporary folder).
    const std::filesystem::path& dir() const { return map_; }
    std::filesystem::path write(std::string_view rel, std::string_view bytes) const;
    std::string read(std::string_view rel) const;
    // A backup whose root is the map folder; its folder lies beside the map.
    Backup open_backup() const;
    // Every file below the map folder by its map path, with its bytes.
    std::map<std::string, std::string> snapshot() const;
    // A folder beside the map (a game install, a mods folder), created.
    std::filesystem::path beside(std::string_view name) const;

private:
    TempDir temp_;
    std::filesystem::path map_;
};

// The text as Latin-1 bytes (every character below U+0100), for files that are not UTF-8.
std::string textfix_latin1(std::string_view utf8);

}  // namespace vrn::test
