// The kill tests' child: makes the planned change to one map of a library through the change
// runner, as the app does, or reverts the map's one listed change, so that the test can kill it
// at any moment of the change or of the revert.
//   fake_changer DATA_FOLDER MAP_ID [revert]
// Prints "ready" once the map is found and the change is about to begin, "done" when it
// finished; exits 1 with the error on standard error when the change failed.

#include <cstdio>
#include <string_view>
#include <vector>

#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "fakes/changer/plan.hpp"

namespace {

vrn::Status change_the_map(const vrn::WorkLock& lock, const vrn::MapContext& ctx) {
    using namespace vrn;
    std::vector<PlannedWrite> writes;
    for (const test::kill::PlanFile& f : test::kill::change_plan())
        writes.push_back(
            {ctx.work_dir / f.path, f.after, f.text ? PlannedWrite::Form::TextLike : PlannedWrite::Form::Bytes});
    std::puts("ready");
    std::fflush(stdout);
    return apply_change(lock, ctx, test::kill::change_title, writes);
}

vrn::Status revert_the_change(const vrn::WorkLock& lock, const vrn::MapContext& ctx) {
    using namespace vrn;
    const std::vector<Manifest> listed = list_backups(ctx.backups_dir);
    if (listed.size() != 1) return fail_msg("the map has no one change to revert");
    std::puts("ready");
    std::fflush(stdout);
    auto reverted = revert_change(lock, ctx, listed[0].id);
    if (!reverted) return fail(std::move(reverted.error()));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vrn;
    const bool revert = argc == 4 && std::string_view(argv[3]) == "revert";
    if (argc != 3 && !revert) {
        std::fputs("usage: fake_changer DATA_FOLDER MAP_ID [revert]\n", stderr);
        return 2;
    }
    const auto lock = WorkLock::take();
    const auto ctx = find_map_in(lock, argv[1], argv[2]);
    if (!ctx) {
        std::fprintf(stderr, "%s\n", ctx.error().message().c_str());
        return 2;
    }
    if (Status done = revert ? revert_the_change(lock, *ctx) : change_the_map(lock, *ctx); !done) {
        std::fprintf(stderr, "%s\n", done.error().message().c_str());
        return 1;
    }
    std::puts("done");
    return 0;
}
