#pragma once
// The updater's commands and the pages of the maker's site the front end opens. None of them takes
// the work lock; the installation waits for it only just before the installer starts.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "app/shell/bridge.hpp"

namespace vrn {

// Records that the version is being announced; false when it was announced already (the record
// in "update-notified.txt" of the data folder holds it). Failures to write count as announced.
bool claim_update_announcement(const std::filesystem::path& data_dir, std::string_view version);

// The address of a site page by its key; none for an unknown key.
std::optional<std::string> site_page_address(std::string_view page);

// How the main window was shown: brought forward, or as its page opened in the default browser
// (where the program shows its pages there), or not at all.
enum class MainWindowShown { None, Window, Page };

// What a click on the update notification, or a second start of the program, brings forward; set
// by the program's window, answering how it showed it.
void set_main_window_presenter(std::function<MainWindowShown()> present);
// Brings the main window forward; None when the program runs without one.
MainWindowShown main_window_show();
// What a second start is told: "window", "page" or "none".
std::string main_window_show_answer();

}  // namespace vrn

namespace vrn::commands {

std::span<const CommandRow> update_commands();

}  // namespace vrn::commands
