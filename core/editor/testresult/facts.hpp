#pragma once
// Facts for the fixes read from the TestRunner's issues (missing files, pictures of the wrong size
// or mipmap count, lights outside their component, ...), and the two helpers the whole issue
// reading uses: a reported path made map-relative, and the per-file facts of a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/editor/testresult/model.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// The path as the TestRunner reports it, trimmed, with "/" separators, and without the test data
// folder or the map's name in front when it starts with either (compared ignoring case).
std::string reported_map_path(const TestDataContext& context, std::string_view reported);

// The facts of that file (the file compared ignoring ASCII case), added when it has none yet.
FileFacts& file_facts_for(IssueFacts& facts, std::string file);

// The value of the first " · "-separated part of the details that starts with the label (which
// includes its ": "), trimmed.
std::optional<std::string> detail_segment(std::string_view details, std::string_view label);

// The facts an issue of that code carries in its file and details.
void record_issue_facts(std::string_view key, std::string_view file, std::string_view details, IssueFacts& facts);
// The sizes, mipmap counts and files an issue of that code names in its details.
void record_issue_measures(std::string_view key, std::string_view details, const TestDataContext& context,
                           IssueFacts& facts);
// Whether two or more of the element's children name a file.
bool lists_several_files(XmlNode element, const TestDataContext& context);
// The largest side each texture of a "too large" issue may have.
void record_texture_limits(XmlNode element, const TestDataContext& context, IssueFacts& facts);
// The same for one entry of a section that lists several files, given the file and text its
// description found (so that the entry is not walked again).
void record_entry_texture_limit(XmlNode entry, std::string_view file, std::string_view text,
                                const TestDataContext& context, IssueFacts& facts);
// The larger of the two sides of "above W x H" in the text.
std::optional<std::uint32_t> texture_limit_of(std::string_view text);

// A decimal number: an optional "+", then ASCII digits only, that fits the type.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace vrn
