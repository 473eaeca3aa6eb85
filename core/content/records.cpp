/*
 * Looks up document kinds in the kDocKinds table, from kind to its texts and from stored value
 * back to kind.
 */
#include "core/content/records.hpp"

namespace vrn {

namespace {

const DocKindRow& doc_kind_row(DocKind kind) {
    for (const DocKindRow& row : kDocKinds) {
        if (row.kind == kind) return row;
    }
    // A kind without a row gets the first row, map, so the returned reference is always valid.
    return kDocKinds[0];
}

}  // namespace

std::string_view doc_kind_value(DocKind kind) { return doc_kind_row(kind).value; }
std::string_view doc_kind_label(DocKind kind) { return doc_kind_row(kind).label; }
std::string_view doc_kind_element_name(DocKind kind) { return doc_kind_row(kind).element_name; }

std::optional<DocKind> doc_kind_from_value(std::string_view value) {
    for (const DocKindRow& row : kDocKinds) {
        if (row.value == value) return row.kind;
    }
    return std::nullopt;
}

}  // namespace vrn
