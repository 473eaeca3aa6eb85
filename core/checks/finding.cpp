/*
 * Writes findings as JSON, orders them by severity and turns their byte offsets into line numbers.
 * Offsets count into the text the checks read, which can lack leading lines that the file on disk
 * has. The line counter therefore keeps that text together with the number of its first line.
 */
#include "core/checks/finding.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/formats/readonce.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const MapCheckFinding& finding) {
    // An ordered_json keeps keys in the order they are added, so the order of these assignments is
    // the order of the output.
    json = nlohmann::ordered_json::object();
    json["severity"] = finding.severity;
    json["area"] = finding.area;
    json["text"] = finding.text;
    json["file"] = finding.file;
    json["fix"] = finding.fix ? nlohmann::ordered_json(*finding.fix) : nlohmann::ordered_json(nullptr);
    if (finding.line) json["line"] = *finding.line;
    if (finding.picture) json["picture"] = *finding.picture;
}

void sort_by_severity(std::vector<MapCheckFinding>& findings) {
    const auto rank = [](const MapCheckFinding& f) {
        return f.severity == "error" ? 0 : f.severity == "warning" ? 1 : 2;
    };
    // The sort must be stable, or findings of equal rank would lose the order in which the checks
    // added them.
    std::stable_sort(findings.begin(), findings.end(),
                     [&](const MapCheckFinding& a, const MapCheckFinding& b) { return rank(a) < rank(b); });
}

namespace {

// Line breaks in the white space read_text drops before a leading "<?xml": the editor shows them.
std::uint32_t dropped_leading_lines(std::string_view raw) {
    std::size_t i = 0;
    std::uint32_t lines = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r' || raw[i] == '\n')) {
        if (raw[i] == '\n') ++lines;
        ++i;
    }
    return raw.substr(i).starts_with("<?xml") ? lines : 0;
}

// The line (from 1) of each byte offset into the text the checks read.
struct FindingLineCounter {
    SharedText text;
    std::uint32_t first_line = 1;

    std::uint32_t line_of(std::uint64_t offset) const {
        const auto end = text->begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, text->size()));
        return first_line + static_cast<std::uint32_t>(std::count(text->begin(), end, '\n'));
    }
};

std::optional<FindingLineCounter> finding_line_counter(const std::filesystem::path& path) {
    auto text = read_text_once(path);
    auto raw = read_text_doc_once(path);
    if (!text || !raw) return std::nullopt;
    return FindingLineCounter{std::move(*text), 1 + dropped_leading_lines((*raw)->text)};
}

}  // namespace

void fill_finding_lines(const std::filesystem::path& mod_dir, std::vector<MapCheckFinding>& findings) {
    std::map<std::string, std::optional<FindingLineCounter>> files;
    for (MapCheckFinding& f : findings) {
        if (f.line || !f.offset || f.file.empty()) continue;
        auto it = files.find(f.file);
        // A failed read is stored as an empty entry too, so a file with many findings is tried
        // only once.
        if (it == files.end()) it = files.emplace(f.file, finding_line_counter(mod_dir / utf8_path(f.file))).first;
        if (it->second) f.line = it->second->line_of(*f.offset);
    }
}

}  // namespace vrn
