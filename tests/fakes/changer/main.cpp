// The kill tests' child: makes the planned change to one map of a library through the change
// runner, as the app does, so that the test can kill it at any moment of the change.
//   fake_changer DATA_FOLDER MAP_ID
// Prints "ready" once the map is found and the change is about to begin, "done" when it
// finished; exits 1 with the error on standard error when the change failed.

#include <cstdio>
#include <vector>

#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "fakes/changer/plan.hpp"

int main(int argc, char** argv) {
    using namespace vrn;
    if (argc != 3) {
        std::fputs("usage: fake_changer DATA_FOLDER MAP_ID\n", stderr);
        return 2;
    }
    const auto lock = WorkLock::take();
    const auto ctx = find_map_in(lock, argv[1], argv[2]);
    if (!ctx) {
        std::fprintf(stderr, "%s\n", ctx.error().message().c_str());
        return 2;
    }
    std::vector<PlannedWrite> writes;
    for (const test::kill::PlanFile& f : test::kill::change_plan())
        writes.push_back({ctx->work_dir / f.path, f.after, f.text ? PlannedWrite::Form::TextLike : PlannedWrite::Form::Bytes});

    std::puts("ready");
    std::fflush(stdout);
    if (Status done = apply_change(lock, *ctx, test::kill::change_title, writes); !done) {
        std::fprintf(stderr, "%s\n", done.error().message().c_str());
        return 1;
    }
    std::puts("done");
    return 0;
}
