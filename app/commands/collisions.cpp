#include "app/commands/collisions.hpp"

#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

// An item as the findings card sends it: {file, text}.
Status decode_json(const nlohmann::ordered_json& value, TestGroupItem& item) {
    JsonRecord record(value, "TestGroupItem", JsonRecord::Form::ObjectOnly);
    record.required("file", item.file).required("text", item.text);
    return record.done();
}

void to_json(nlohmann::ordered_json& json, const CollisionStateRead& read) {
    const std::optional<std::string> note = read.note.empty() ? std::nullopt : std::optional(read.note);
    json = nlohmann::ordered_json{{"state", collision_state_name(read.state)}, {"note", json_or_null(note)}};
}

namespace commands {

Result<std::vector<CollisionStateRead>> collision_states(const std::string& id,
                                                         const std::vector<TestGroupItem>& items) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    std::vector<FilePair> findings;
    findings.reserve(items.size());
    for (const TestGroupItem& item : items) findings.emplace_back(item.file, item.text);
    return read_collision_states(ctx->work_dir, findings);
}

namespace {

constexpr CommandRow collision_rows[] = {
    command<&collision_states>("collision_states", {"id", "items"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> collision_commands() { return collision_rows; }

}  // namespace commands
}  // namespace vrn
