#include "core/layers/paint/paint.hpp"

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/formats/readonce.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/layerread.hpp"
#include "core/store/backup.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What saving a painted layer says to the user.
constexpr struct {
    std::string_view game_file = "{} is a base game file. Copy it into the map first.";
    std::string_view values_size_wrong = "The edited layer does not have the size it says it has.";
    std::string_view layer_size_changed = "{} is {} now, not the {} that was edited. Open it again.";
    std::string_view value_too_wide = "{} holds 8 channels at most, but a painted value needs more.";
} paint_save_texts;

// One save as every phase of it reads it.
struct PaintSave {
    const MapFiles& files;
    const fs::path& converter;
    std::string_view layer_path;
    std::uint32_t width;
    std::uint32_t height;
    const LayerValueSpan& values;
    const fs::path& work_dir;
};

// A base-game layer is never painted: the map holds no copy of it to change.
Status refuse_game_layer(const std::vector<DataLayer>& layers, std::string_view layer_path) {
    for (const DataLayer& layer : layers) {
        if (layer.path == layer_path && layer.source == "game") {
            return fail_msg(fmt::format(paint_save_texts.game_file, layer_path));
        }
    }
    return {};
}

Status check_painted_count(const PaintSave& save) {
    if (value_count(save.values) == std::uint64_t(save.width) * save.height) return {};
    return fail_msg(std::string(paint_save_texts.values_size_wrong));
}

// The painted values checked against the layer's size and form as they are now, then the import
// of the picture they make planned. `current` is the layer file as read already, if it was.
Result<LayerImportPlan> plan_paint(const PaintSave& save, const DecodedLayer& layer, const LayerFileRead* current) {
    if (layer.width != save.width || layer.height != save.height) {
        return fail_msg(fmt::format(paint_save_texts.layer_size_changed, save.layer_path,
                                    sides_text(layer.width, layer.height), sides_text(save.width, save.height)));
    }
    // One pass finds what every check of the values below needs.
    std::uint32_t largest = largest_value(save.values);
    if (layer.one_byte && largest > 255) return fail_msg(fmt::format(paint_save_texts.value_too_wide, save.layer_path));
    // The picture carries the low three bytes. A GRLE, written from the values as the plan is
    // applied, never holds such wide values, so `carried` need not outlive the plan.
    std::vector<std::uint32_t> carried;
    LayerValueSpan picture = save.values;
    if (!layer.one_byte && largest > 0xFFFFFFu) {
        const auto wide = std::get<std::span<const std::uint32_t>>(save.values);  // only four bytes hold such values
        carried.assign(wide.begin(), wide.end());
        for (std::uint32_t& v : carried) v &= 0xFFFFFFu;
        picture = std::span<const std::uint32_t>(carried);
        largest = largest_value(picture);
    }
    return plan_values_import(save.files, save.converter, save.layer_path,
                              LayerPictureValues{save.width, save.height, layer.one_byte, picture, largest},
                              save.work_dir / "import", current);
}

// A paint of a layer decoded here reads its file once: those bytes stand for the check of the
// current layer's size and form and are what the import compares with and replaces (a density
// map is compared chunk by chunk, never decoded whole). None when the layer is not decoded here
// or its file does not check: the general path then reads it (through the converter when it must)
// and says what is wrong, as it would have.
std::optional<Result<LayerImportPlan>> plan_from_one_read(const PaintSave& save, const std::vector<DataLayer>& layers) {
    if (!check_converter(save.converter)) return std::nullopt;
    auto layer_file = find_listed_data_layer(save.files, layers, save.layer_path);
    if (!layer_file || !check_layer_values_fit(*layer_file)) return std::nullopt;
    auto bytes = read_file(*layer_file, ReadKind::Layer);
    if (!bytes) return std::nullopt;
    const auto layer = layer_form_in_process(*bytes);
    if (!layer) return std::nullopt;
    const LayerFileRead current{*layer_file, std::make_shared<const std::string>(std::move(*bytes))};
    auto plan = plan_paint(save, *layer, &current);
    if (!plan && plan.error().kind == CoreError::Kind::Gdm) return std::nullopt;
    return plan;
}

// The layer's size and form read as any read of it would (through the converter when it must),
// which says what is wrong with it; the import then reads the file again.
Result<LayerImportPlan> plan_from_general_read(const PaintSave& save) {
    auto current = read_layer(save.files, save.converter, save.layer_path, save.work_dir, Need::Form);
    if (!current) return fail(current.error());
    *current = DecodedLayer{current->width, current->height, current->one_byte, {}, {}, {}};  // its size and form alone
    return plan_paint(save, *current, nullptr);
}

}  // namespace

Result<LayerImportResult> save_painted_layer(const MapFiles& files, Backup& backup, const fs::path& converter,
                                             std::string_view layer_path, std::uint32_t width, std::uint32_t height,
                                             const LayerValueSpan& values, const fs::path& work_dir) {
    // The map i3d is read and parsed once for the layer list, the layer's channels and its import.
    const ReadOnceScope read_once;
    const PaintSave save{files, converter, layer_path, width, height, values, work_dir};
    auto layers = list_data_layers(files);
    if (!layers) return fail(layers.error());
    if (Status refused = refuse_game_layer(*layers, layer_path); !refused) return fail(std::move(refused.error()));
    if (Status counted = check_painted_count(save); !counted) return fail(std::move(counted.error()));
    std::optional<Result<LayerImportPlan>> plan = plan_from_one_read(save, *layers);
    if (!plan) plan = plan_from_general_read(save);
    if (!*plan) return fail(std::move(plan->error()));
    return apply_layer_import(&backup, std::move(**plan));
}

}  // namespace vrn
