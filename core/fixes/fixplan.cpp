#include "core/fixes/fixplan.hpp"

#include <fmt/format.h>

namespace vrn {

namespace {

constexpr bool is_vowel_before_y(char c) { return c == 'a' || c == 'e' || c == 'o' || c == 'u'; }

}  // namespace

std::string plural_count(std::uint64_t count, std::string_view noun) {
    if (count == 1) return fmt::format("1 {}", noun);
    // A byte of a multi-byte character before the "y" is never one of the ASCII vowels.
    const bool ends_in_y = !noun.empty() && noun.back() == 'y';
    if (ends_in_y && (noun.size() == 1 || !is_vowel_before_y(noun[noun.size() - 2])))
        return fmt::format("{} {}ies", count, noun.substr(0, noun.size() - 1));
    return fmt::format("{} {}s", count, noun);
}

FixPlanStep fix_plan_step(std::string_view id) {
    const FixText text = fix_text(id);
    FixPlanStep step;
    step.id = std::string(id);
    step.title = std::string(text.title);
    step.detail = std::string(text.detail);
    return step;
}

FixPlanStep fix_plan_step(std::string_view id, std::vector<FixNote> items, std::vector<FixNote> skipped) {
    FixPlanStep step = fix_plan_step(id);
    step.items = std::move(items);
    step.skipped = std::move(skipped);
    return step;
}

}  // namespace vrn
