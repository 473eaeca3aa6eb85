#pragma once
// What the steps of one removal hand each other: the names and files of the removed items, the
// notes and warnings the user is told, and the density maps to rewrite.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

// Gathered while the removed items' registrations are undone; read by the later steps.
struct RemovalSets {
    std::set<std::string> crop_names;       // removed crops' names, trimmed, ASCII upper case
    std::set<std::string> fill_names;       // the same for removed fill types
    std::vector<std::string> height_names;  // removed heap types' names, upper case, first-seen order, no repeats
    std::vector<std::string> layer_names;   // foliage layer names, Unicode lower case, removal order, repeats kept
    std::set<std::size_t> fruit_files;      // FileIndex positions of removed crops' fruit files
    std::set<std::size_t> store_files;      // FileIndex positions of removed items' store XML files
    std::uint32_t unfound = 0;              // child registrations no longer in any file
};

// Texts for the user, each kept once, in the order first added.
struct RemovalNotes {
    std::vector<std::string> notes;
    std::vector<std::string> warnings;

    void note(std::string text) { add_once(notes, std::move(text)); }
    void warn(std::string text) { add_once(warnings, std::move(text)); }

private:
    static void add_once(std::vector<std::string>& list, std::string text) {
        for (const std::string& held : list) {
            if (held == text) return;
        }
        list.push_back(std::move(text));
    }
};

// A density map the removal rewrites whole once the changed texts are written.
struct DensityWrite {
    std::filesystem::path path;
    std::string bytes;
};

}  // namespace vrn
