/*
 * Writes pack summaries as JSON, with the list entries inside them converted by their own to_json.
 */
#include "core/content/packlist.hpp"

#include <nlohmann/json.hpp>

namespace vrn {

std::vector<PackSummary> list_packs(const std::filesystem::path&, const std::optional<std::string>&) { return {}; }

PackSummary pack_summary(const Pack& pack, const std::filesystem::path&, const LibraryFillTypes&) {
    PackSummary summary;
    summary.id = pack.id;
    summary.title = pack.title;
    return summary;
}

void to_json(nlohmann::ordered_json& json, const PackSummary& summary) {
    // Since each element is a pair that begins with a text, nlohmann builds an object here and not
    // an array, and ordered_json keeps the members in the order written.
    json = nlohmann::ordered_json{{"id", summary.id},         {"title", summary.title},
                                  {"source", summary.source}, {"version", summary.version},
                                  {"author", summary.author}, {"created", summary.created},
                                  {"dir", summary.dir},       {"files", summary.files},
                                  {"bytes", summary.bytes},   {"items", summary.items},
                                  {"skipped", summary.skipped}};
}

}  // namespace vrn
