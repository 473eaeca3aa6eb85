#pragma once
// Small maps for the file fix tests: a map folder in a temporary folder, a backup around an apply,
// a TestRunner result with only the facts a test sets, and block-compressed DDS textures.
//
//   test::FileFixMap map;
//   map.write("modDesc.xml", "<modDesc descVersion=\"104\"/>");
//   auto done = map.apply([&](Backup& b) { return apply_desc_version(map.dir(), {}, b); });

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/formats/picture/image.hpp"
#include "core/store/backup.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

class FileFixMap {
public:
    FileFixMap();
    const std::filesystem::path& dir() const { return map_; }
    std::filesystem::path write(std::string_view rel, std::string_view bytes) const;
    std::string read(std::string_view rel) const;
    bool exists(std::string_view rel) const;

    // Runs the apply inside an open backup: finished when it succeeds, rolled back when it fails.
    Result<FixDone> apply(const std::function<Result<FixDone>(Backup&)>& body) const;
    // The paths the last apply recorded in its backup, map-relative.
    const std::vector<std::string>& recorded() const { return recorded_; }

private:
    TempDir temp_;
    std::filesystem::path map_;
    mutable std::vector<std::string> recorded_;
};

// A DXT1 or DXT5 ("DXT1"/"DXT5") DDS of the picture, with that many mip levels (downscaled by area).
std::string filefix_dds(const Rgba8Image& picture, std::string_view fourcc, std::uint32_t mip_levels);

}  // namespace vrn::test
