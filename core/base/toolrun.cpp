/*
 * Starts an external program, waits for it within a time limit and hands back its exit state and
 * printed text, or a failure worded for the user. Every run goes through run_child, which leaves
 * the read scope alone; its callers then decide how much of what was read earlier is dropped.
 * run_tool, and with it the scratch conversion, drops everything, while run_converter drops just
 * what is held of its output path.
 */
#include "core/base/toolrun.hpp"

#include <fmt/format.h>

#include "core/base/pathtext.hpp"
#include "core/base/readscope.hpp"
#include "core/base/unicode.hpp"
#include "platform/process.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_started = "Could not start {}: {}";
    std::string_view timed_out = "{} did not finish within {} second{} and was stopped.";
} toolrun_texts;

Result<ToolOutput> run_child(const ToolCommand& command, std::string_view tool_name, std::chrono::seconds limit);

}  // namespace

Result<ToolOutput> run_tool(const ToolCommand& command, std::string_view tool_name, std::chrono::seconds limit) {
    // The outcome is held rather than returned at once, so that the scope is cleared after a
    // failed or stopped run too: a tool ended at its limit may already have written files.
    auto output = run_child(command, tool_name, limit);
    // It may have written anywhere: nothing looked at before it is taken as it was.
    forget_all_scoped();
    return output;
}

namespace {

Result<ToolOutput> run_child(const ToolCommand& command, std::string_view tool_name, std::chrono::seconds limit) {
    ProcessSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.working_dir = command.working_dir;
    spec.env = command.env;
    spec.time_limit = limit;

    auto run = run_process(spec);
    if (!run) {
        // The start failure reads as an I/O error does: the system's text and its code.
        const CoreError io = io_error(std::filesystem::path(), run.error());
        return fail_msg(fmt::format(toolrun_texts.not_started, tool_name, io.io_text()));
    }
    if (run->timed_out) {
        return fail_msg(fmt::format(toolrun_texts.timed_out, tool_name, limit.count(), limit.count() == 1 ? "" : "s"));
    }
    ToolOutput output;
    output.ok = run->success();
    // Each stream is decoded alone, so a character cut off at the end of standard output becomes
    // U+FFFD instead of joining the first bytes of standard error.
    output.text = utf8_lossy(run->out);
    output.text += utf8_lossy(run->err);
    return output;
}

}  // namespace

Result<ToolOutput> run_converter(const std::filesystem::path& converter, const std::filesystem::path& input,
                                 const std::filesystem::path& output, std::vector<std::string> options) {
    std::vector<std::string> args{path_utf8(input), path_utf8(output)};
    args.insert(args.end(), std::make_move_iterator(options.begin()), std::make_move_iterator(options.end()));
    // Goes to run_child and not to run_tool, so that the scope keeps what it holds of the input
    // and of the command's other files.
    auto run =
        run_child(ToolCommand{converter, std::move(args), std::nullopt}, kConverterName, std::chrono::minutes(10));
    // The converter writes its output and nothing else.
    forget_scoped_reads(output);
    return run;
}

Result<ToolOutput> run_converter_to_scratch(const std::filesystem::path& converter, const std::filesystem::path& input,
                                            const std::filesystem::path& output, std::vector<std::string> options) {
    std::vector<std::string> args{path_utf8(input), path_utf8(output)};
    args.insert(args.end(), std::make_move_iterator(options.begin()), std::make_move_iterator(options.end()));
    ToolCommand command{converter, std::move(args), std::nullopt};
    command.env.emplace_back(kConverterScratchEnv, "1");
    return run_tool(command, kConverterName);
}

}  // namespace vrn
