/*
 * Reduces findings, backups and skipped layers to plain text that expectations can compare or
 * print, and adds a field-ground file to a map spec.
 */
#include "support/checks/check_helpers.hpp"

namespace vrn {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in vrn beside SkippedLayer
// and not in vrn::test.
void PrintTo(const SkippedLayer& skipped, std::ostream* out) {
    *out << "{" << skipped.file << ": " << skipped.reason << "}";
}

namespace test {

std::vector<std::string> texts_of_findings(const std::vector<MapCheckFinding>& findings) {
    std::vector<std::string> texts;
    for (const auto& finding : findings) texts.push_back(finding.text);
    return texts;
}

std::vector<std::string> backed_up_paths(const Backup& backup) {
    std::vector<std::string> out;
    for (const FileRec& rec : backup.manifest.files) out.push_back(rec.path);
    return out;
}

// The file is written at once, but its reference only goes into spec.map_body, so call this before
// map.xml is made from the spec.
void write_field_ground(const TempDir& tmp, LayerMapSpec& spec, const std::string& maps, const std::string& where) {
    tmp.write(where, "<fieldGround><densityMaps>" + maps + "</densityMaps></fieldGround>");
    spec.map_body += "<fieldGround filename=\"" + where + "\"/>";
}

}  // namespace test
}  // namespace vrn
