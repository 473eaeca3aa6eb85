#include "support/app/editormenu.hpp"

#ifdef _WIN32
#include <chrono>
#include <string_view>
#include <thread>

#include "core/base/error.hpp"
#include "core/editor/automation/windows.hpp"
#include "platform/process.hpp"
#include "support/system/tempdir.hpp"
#endif

namespace vrn::test {

#ifdef _WIN32

bool editor_menu_reachable(const std::filesystem::path& stand_in) {
    // The static keeps the first answer for the whole process, so a later call with another
    // stand_in gets that same answer.
    static const bool readable = [&] {
        using namespace std::chrono_literals;
        TempDir dir;
        const std::filesystem::path scene = dir.write("probe.i3d", "<i3D/>\n");
        ProcessSpec spec;
        spec.program = stand_in;
        spec.args = {path_display(scene), "-noVersionSelection", "-supressChangelog"};
        auto started = StartedProcess::start(
            spec, [](std::string_view) {}, [](std::string_view) {});
        if (!started) return false;
        bool found = false;
        // 250 rounds of 20 ms give the window about five seconds to appear, and the loop ends
        // early once the command is found.
        for (int i = 0; i < 250 && !found; ++i) {
            std::this_thread::sleep_for(20ms);
            if (auto main = editor_main_window((*started)->id())) found = find_save_command(main->window).has_value();
        }
        (*started)->kill_group();
        return found;
    }();
    return readable;
}

#else

bool editor_menu_reachable(const std::filesystem::path&) { return true; }

#endif

}  // namespace vrn::test
