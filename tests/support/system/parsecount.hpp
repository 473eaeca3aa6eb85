#pragma once
// Counts how often XML of the given files is parsed on this thread while it lives, by any reader:
// a parse counts for a file when its text is the file's text as read plainly or for editing.
//
//   const test::ParseCount parses({files.moddesc, files.map_xml});
//   plan_fixes(...);
//   EXPECT_EQ(parses.of(files.map_xml), 1u);

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/formats/xml/xmlwatch.hpp"

namespace vrn::test {

class ParseCount {
public:
    explicit ParseCount(const std::vector<std::filesystem::path>& files);
    std::size_t of(const std::filesystem::path& file) const;

private:
    struct Watched {
        std::filesystem::path path;
        std::string plain;
        std::string for_editing;
        std::size_t parses = 0;
    };
    std::vector<Watched> watched_;
    XmlParseWatch watch_;
};

}  // namespace vrn::test
