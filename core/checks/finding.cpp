#include "core/checks/finding.hpp"

#include <nlohmann/json.hpp>

namespace vrn {

void to_json(nlohmann::ordered_json& json, const MapCheckFinding& finding) {
    json = nlohmann::ordered_json::object();
    json["severity"] = finding.severity;
    json["area"] = finding.area;
    json["text"] = finding.text;
    json["file"] = finding.file;
    json["fix"] = finding.fix ? nlohmann::ordered_json(*finding.fix) : nlohmann::ordered_json(nullptr);
}

void sort_by_severity(std::vector<MapCheckFinding>& findings) {
    const auto rank = [](const MapCheckFinding& f) { return f.severity == "error" ? 0 : f.severity == "warning" ? 1 : 2; };
    std::stable_sort(findings.begin(), findings.end(),
                     [&](const MapCheckFinding& a, const MapCheckFinding& b) { return rank(a) < rank(b); });
}

}  // namespace vrn
