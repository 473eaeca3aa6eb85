/*
 * Writes a shell script named wine that logs its arguments, and points PATH at that script's
 * folder alone, or at another folder for NoWine.
 */
#include "support/app/fakewine.hpp"

#include "platform/launch.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

fs::path made_folder(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}

// Only shell built-ins: PATH holds nothing but the stand-in's own folder.
std::string wine_script(const fs::path& arguments, const std::optional<fs::path>& then_run) {
    // The >> appends, so the arguments of several runs gather in one file with no mark between the
    // runs.
    std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + arguments.string() + "'\n";
    if (!then_run) return text + "exit 0\n";
    // shift drops the Windows program's path, and exec replaces the shell, so the caller sees
    // then_run's own exit status.
    return text + "shift\nexec '" + then_run->string() + "' \"$@\"\n";
}

}  // namespace

bool runs_through_wine(const fs::path& windows_program) {
    // A host that yields no launch line counts as needing Wine too.
    const auto line = platform::launch_line(windows_program, {});
    return !line || line->program != windows_program;
}

FakeWine::FakeWine(const fs::path& folder, std::optional<fs::path> then_run)
    : program_(made_folder(folder) / "wine"),
      arguments_(folder / "wine-arguments.txt"),
      path_("PATH", folder.string()) {
    write_bytes(program_, wine_script(arguments_, then_run));
    fs::permissions(program_, fs::perms::owner_all);
}

std::string FakeWine::arguments() const { return read_bytes(arguments_); }

NoWine::NoWine(const fs::path& folder) : path_("PATH", made_folder(folder).string()) {}

}  // namespace vrn::test
