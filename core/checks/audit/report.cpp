/*
 * Turns the audit's records into JSON through to_json overloads, which nlohmann::json finds by
 * argument-dependent lookup. The overload for AuditReport writes the totals itself and hands its
 * lists of records to json_array, whose push_back converts each item through the overload for its
 * type. Every overload first replaces its target with an empty object, so nothing held before
 * survives and the keys come out in the order of the assignments.
 */
#include "core/checks/audit/report.hpp"

#include "core/base/jsonwrite.hpp"

namespace vrn {

namespace {

template <class T>
nlohmann::ordered_json json_array(const std::vector<T>& items) {
    // Starting from array() makes an empty vector come out as []; a default-constructed value
    // would come out as null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const T& item : items) array.push_back(item);
    return array;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const UnusedFile& file) {
    json = nlohmann::ordered_json::object();
    json["path"] = file.path;
    json["size"] = file.size;
    json["hint"] = json_or_null(file.hint);
}

void to_json(nlohmann::ordered_json& json, const MissingReference& missing) {
    json = nlohmann::ordered_json::object();
    json["from"] = missing.from;
    json["line"] = missing.line;
    json["reference"] = missing.reference;
    // The enum value indexes the text table, so both must keep the same order: ModMissing is 3 and
    // gives "mod-missing".
    json["location"] = missing_location_text(missing.location);
}

void to_json(nlohmann::ordered_json& json, const CaseMismatch& mismatch) {
    json = nlohmann::ordered_json::object();
    json["from"] = mismatch.from;
    json["line"] = mismatch.line;
    json["reference"] = mismatch.reference;
    json["actual"] = mismatch.actual;
}

void to_json(nlohmann::ordered_json& json, const ModDependency& dependency) {
    json = nlohmann::ordered_json::object();
    json["name"] = dependency.name;
    json["references"] = dependency.references;
    json["installed"] = json_or_null(dependency.installed);
}

void to_json(nlohmann::ordered_json& json, const UnfollowedFile& file) {
    json = nlohmann::ordered_json::object();
    json["path"] = file.path;
    json["reason"] = file.reason;
    json["lfs_pointer"] = file.lfs_pointer;
}

void to_json(nlohmann::ordered_json& json, const AuditReport& report) {
    json = nlohmann::ordered_json::object();
    json["total_files"] = report.total_files;
    json["total_bytes"] = report.total_bytes;
    json["used_files"] = report.used_files;
    json["unused"] = json_array(report.unused);
    json["unused_bytes"] = report.unused_bytes;
    json["missing"] = json_array(report.missing);
    json["case_mismatches"] = json_array(report.case_mismatches);
    json["game_refs_checked"] = report.game_refs_checked;
    json["game_refs_unchecked"] = report.game_refs_unchecked;
    json["game_dir_used"] = report.game_dir_used;
    json["mod_dependencies"] = json_array(report.mod_dependencies);
    json["unfollowed"] = json_array(report.unfollowed);
    // Plain strings need no overload here: the library turns the vector into an array itself, []
    // when empty.
    json["lfs_pointers"] = report.lfs_pointers;
    json["lfs_pointer_bytes"] = report.lfs_pointer_bytes;
}

}  // namespace vrn
