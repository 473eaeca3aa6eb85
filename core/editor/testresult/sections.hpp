#pragma once
// The sections of a TestRunner test entry that have a layout of their own: slot usage, i3d notes,
// warnings, unused, obsolete and duplicate files, copies of game files, the descriptor version
// range, folder depth, and the texture checks. Each handler files items under the test and
// records what the fixes need.

#include <string_view>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// Everything one handler reads and writes besides its section.
struct IssueSink {
    std::string_view test_name;
    const TestDataContext& context;
    std::vector<TestGroup>& findings;
    IssueFacts& facts;
};

void read_slot_usage(XmlNode section, IssueSink& sink);       // "infos"
void read_i3d_details(XmlNode section, IssueSink& sink);      // "details"
void read_warning(XmlNode section, IssueSink& sink);          // "warning"
void read_unused_files(XmlNode section, IssueSink& sink);     // "unusedFiles"
void read_obsolete_files(XmlNode section, IssueSink& sink);   // "obsoleteSourceFiles"
void read_duplicate_files(XmlNode section, IssueSink& sink);  // "duplicateFiles"
void read_basegame_copies(XmlNode section, IssueSink& sink);  // "basegameDuplicates"
void read_desc_version(XmlNode section, IssueSink& sink);     // "invalidDescVersion"
void read_folder_depth(XmlNode section, IssueSink& sink);     // "directoryHierarchyConventions"

// The per-file texture facts of "invalidCompressions", "texturecheck", "wrongCompressions",
// "excessChannels" and "missingMipMaps".
void read_texture_facts(std::string_view section_name, XmlNode section, const TestDataContext& context,
                        IssueFacts& facts);

// The handler of a section with a layout of its own, or nothing.
using SectionHandler = void (*)(XmlNode, IssueSink&);
SectionHandler fixed_layout_handler(std::string_view section_name);

}  // namespace vrn
