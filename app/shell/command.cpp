/*
 * Carries one command call from its parsed arguments to its answer: the parts of Invocation that
 * need no template, the lock holder and the answer writers. The row's run function reads each key,
 * calls admit() and then the body. The first refusal is stored in refusal_, and later reads do
 * nothing once it is set. The lock lives inside the Invocation, so it is released when that object
 * is destroyed, after the answer has been built.
 */
#include "app/shell/command.hpp"

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "core/base/datadir.hpp"
#include "core/base/jsonstrict.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// The bridge's refusals of arguments.
constexpr struct {
    std::string_view invalid_args = "invalid args `{}` for command `{}`: {}";
    // Becomes the reason inside invalid_args: "invalid args `id` for command `layer_stats`:
    // command layer_stats missing required key id".
    std::string_view missing_key = "command {} missing required key {}";
    std::string_view nul_text = "a text holds a NUL character (\\u0000), which no argument may contain";
    std::string_view duplicate_field = "duplicate field `{}`";
} command_texts;

// Whether any string of the value, object keys included, holds a NUL character. Iterative, so that
// a deeply nested argument cannot exhaust the stack.
bool json_holds_nul_text(const Json& value) {
    constexpr auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        // Refers to the JSON value itself, not to the vector's slot, so the pushes below may
        // reallocate the vector.
        const Json& at = *pending.back();
        pending.pop_back();
        if (at.is_string() && has_nul(at.get_ref<const std::string&>())) return true;
        if (at.is_object()) {
            for (auto it = at.begin(); it != at.end(); ++it) {
                if (has_nul(it.key())) return true;
                pending.push_back(&*it);
            }
        } else if (at.is_array()) {
            for (const Json& element : at) pending.push_back(&element);
        }
    }
    return false;
}

}  // namespace

// held_ is set only once the token is built, so if taking the lock throws, the destructor has
// nothing to destroy.
const WorkLock& DeferredWorkLock::take() {
    // Guaranteed copy elision builds the token in place from the prvalue take() returns.
    if (!held_) held_ = ::new (static_cast<void*>(slot_)) WorkLock(WorkLock::take());
    return *held_;
}

// The token sits in raw bytes, so its destructor must be called by hand.
DeferredWorkLock::~DeferredWorkLock() {
    if (held_) held_->~WorkLock();
}

// Only references are kept: the row, call and arguments must outlive this object.
Invocation::Invocation(const CommandRow& row, const Call& call, const Json& args)
    : row_(row), call_(call), args_(args) {}

// A key given as JSON null is found; only an absent key yields null.
const Json* Invocation::find(std::string_view key) const {
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

void Invocation::refuse_missing(std::string_view key) {
    refuse(key, fmt::format(command_texts.missing_key, row_.name, key));
}

void Invocation::refuse(std::string_view key, std::string_view reason) {
    refusal_ = Answer{Answer::Kind::Rejected, fmt::format(command_texts.invalid_args, key, row_.name, reason), {}, {}};
}

// The ordered object keeps its members as a list, so {"id":1,"id":2} counts two and is refused
// with "duplicate field `id`". Otherwise the argument's own value is searched, and the refusal
// names both the argument and the repeated inner key.
bool Invocation::refuse_repeated_key(std::string_view key, const Json& given) {
    const auto named = [&](const auto& member) { return member.first == key; };
    const auto& members = args_.get_ref<const Json::object_t&>();
    std::optional<std::string> repeated;
    if (std::ranges::count_if(members, named) > 1) {
        repeated = std::string(key);
    } else {
        repeated = repeated_json_key(given);
    }
    if (!repeated) return false;
    refuse(key, fmt::format(command_texts.duplicate_field, *repeated));
    return true;
}

bool Invocation::refuse_nul_text(std::string_view key, const Json& given) {
    if (!json_holds_nul_text(given)) return false;
    refuse(key, command_texts.nul_text);
    return true;
}

void Invocation::require_listed_keys() {
    for (std::size_t i = 0; i < row_.keys.size() && !refusal_; ++i) {
        if (!row_.keys.optional(i) && !find(row_.keys.key(i))) refuse_missing(row_.keys.key(i));
    }
}

// The folder is checked after the wait for the lock, so a loss during that wait is noticed. The
// caller must look at refusal() again afterwards.
void Invocation::admit() {
    assert(!refusal_);
    if (row_.lock != Lock::Work) return;
    (void)lock_.take();
    // A command that may change stored data changes nothing once the data folder has gone.
    if (Status held = check_data_folder(); !held) refusal_ = answer_error(held.error());
}

// Valid only after admit() on a Lock::Work row.
const WorkLock& Invocation::work_lock() const {
    assert(row_.lock == Lock::Work && lock_.held());
    return *lock_.held_;
}

// Handed over not yet taken; the body decides when to call take().
DeferredWorkLock& Invocation::deferred_lock() {
    assert(row_.lock == Lock::Deferred);
    return lock_;
}

Answer answer_null() { return {Answer::Kind::Ok, "null", {}, {}}; }

Answer answer_error(const CoreError& error) {
    return {Answer::Kind::Rejected, error.message(), error_code_name(error.code), {}, error.field};
}

// Invalid UTF-8 is replaced with U+FFFD, where the default handler would throw.
Answer answer_json(const Json& value) {
    return {Answer::Kind::Ok, value.dump(-1, ' ', false, Json::error_handler_t::replace), {}, {}};
}

}  // namespace vrn
