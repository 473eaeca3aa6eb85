#pragma once
// The mod's three pictures as the game and the TestRunner judge them (the mod icon, each map's
// preview and overview): a look at a picture with what is wrong with it, and the replacement of
// one by a chosen PNG, JPEG or DDS, cut to a square, scaled and written as a DXT1 DDS.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/picture/picture.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/change.hpp"

namespace vrn {

enum class ModPictureKind : std::uint8_t { Icon, Preview, Overview };

// "icon", "preview", "overview"; none for anything else.
std::optional<ModPictureKind> mod_picture_kind(std::string_view text);
// Side of the square picture the TestRunner wants: 512, 2048, 4096.
std::uint32_t mod_picture_size(ModPictureKind kind);
// Most mip levels allowed: 1, 3, 1.
std::uint32_t mod_picture_levels(ModPictureKind kind);
// The backup title of a replacement.
std::string_view mod_picture_backup_title(ModPictureKind kind);

struct PictureView {
    std::string reference;
    std::string file;
    bool in_map = false;
    std::optional<PictureData> preview;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0;
    std::string format;
    std::string wanted;
    std::vector<std::string> problems;
};

struct PictureImport {
    std::string reference;
    std::string file;
    std::string note;
};

struct DdsInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_levels = 1;
    std::string format;
};

struct ConvertedPicture {
    std::string bytes;  // the whole DDS file
    std::string note;
};

void to_json(nlohmann::ordered_json& json, const PictureView& view);
void to_json(nlohmann::ordered_json& json, const PictureImport& result);

std::optional<DdsInfo> dds_info(std::string_view bytes);

// Cut around the centre to the target's shape, Lanczos3 to tw x th, alpha dropped unless kept,
// block-compressed (DXT1, or DXT5 for kept transparency) with up to `max_levels` mip levels.
// Errors are Msg without the file's name.
Result<ConvertedPicture> convert_picture(std::string_view bytes, std::uint32_t tw, std::uint32_t th,
                                         bool keep_transparency, std::uint32_t max_levels);

// Never fails: every trouble is a problem text.
PictureView preview_mod_picture(const std::filesystem::path& mod_dir,
                                const std::optional<std::filesystem::path>& game_dir, ModPictureKind kind,
                                std::string_view reference);

struct PictureImportPlan {
    PictureImport result;
    std::vector<PlannedWrite> writes;  // the .dds, then the file whose reference changes (if any)
};

// Plans replacing the picture by the chosen file, converted; every check is made and the picture
// converted before anything is written. Writes nothing.
Result<PictureImportPlan> plan_mod_picture_import(const std::filesystem::path& mod_dir, ModPictureKind kind,
                                                  std::string_view key, const std::filesystem::path& source,
                                                  std::string_view mod_name);
// Plans, then writes the files through the backup.
Result<PictureImport> import_mod_picture(const std::filesystem::path& mod_dir, Backup& backup, ModPictureKind kind,
                                         std::string_view key, const std::filesystem::path& source,
                                         std::string_view mod_name);

// The <map> entry of a "map:<n>" key; "modDesc.xml no longer has that map." otherwise.
Result<XmlNode> map_entry_for_key(const XmlDocument& doc, std::string_view key);

}  // namespace vrn
