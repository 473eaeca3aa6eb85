#include "platform/windows.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

// This system shows no other program's windows to us: no window is listed, nothing is hidden or
// posted, and a program started from here reports questions and takes save requests through files.
namespace vrn::platform {

namespace {

std::optional<std::string> reported_question(const std::filesystem::path& report_file) {
    if (report_file.empty()) return std::nullopt;
    std::ifstream in(report_file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

bool other_programs_windows_exist() { return false; }

std::vector<WindowHandle> process_windows(std::uint32_t) { return {}; }
bool is_dialog_window(WindowHandle) { return false; }
std::string window_title(WindowHandle) { return {}; }
std::optional<Menu> window_menu(WindowHandle, std::size_t) { return std::nullopt; }

std::optional<std::string> hide_process_windows(std::uint32_t, const std::filesystem::path& report_file) {
    return reported_question(report_file);
}
bool show_process_windows(std::uint32_t) { return false; }
WindowHandle foreground_window() { return 0; }
void return_focus(std::uint32_t, WindowHandle) {}
std::optional<std::string> process_dialog_question(std::uint32_t, const std::filesystem::path& report_file) {
    return reported_question(report_file);
}

bool post_menu_command(WindowHandle, std::uint32_t) { return false; }
bool post_close(WindowHandle) { return false; }
void redraw_window(WindowHandle) {}

bool ask_windowless_program_to_save(const std::filesystem::path& request_file) {
    std::ofstream out(request_file, std::ios::binary | std::ios::trunc);
    out << "1";
    out.close();
    return static_cast<bool>(out);
}

}  // namespace vrn::platform
