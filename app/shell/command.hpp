#pragma once
// Building command rows from their bodies. A row is declared once, with the body function itself:
//
//     command<&layer_stats>("layer_stats", {"id", "densityMapId"}, Lock::Work),
//
// The body's parameters say how each argument is read (key i is read as the i-th parameter that
// is not supplied by the bridge, through the decode_json overloads of core/base/jsonread.hpp and
// the records' own), and its result type how the answer is written (answer_of below). The row is
// checked when it is compiled: as many keys as read parameters, "?" exactly on the keys whose
// parameter is a std::optional, and a first parameter that matches the lock kind:
//   Lock::None      no lock parameter;
//   Lock::Work      `const WorkLock&`, the lock the bridge took once the arguments were read;
//   Lock::Deferred  `DeferredWorkLock&`, for a body that checks its request before it locks.
// A body that takes `const Call&` after the lock gets the call itself and reads no keys (the
// raw-body command).
//
// Included by the command areas' sources and the bridge only: it brings in the JSON library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/base/jsonread.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

namespace command_rows {

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

}  // namespace command_rows

// The work lock of a Lock::Deferred row: the body takes it once its request has been checked,
// and holds it until the command has answered. Only the bridge makes one, and only for such a
// row, so a body of another kind cannot take the lock late; map work needs the `const WorkLock&`
// that only take() hands out, so none can start before it.
class DeferredWorkLock {
public:
    // Waits for the work lock; a second call answers the same token.
    const WorkLock& take();

    DeferredWorkLock(const DeferredWorkLock&) = delete;
    DeferredWorkLock& operator=(const DeferredWorkLock&) = delete;

private:
    friend class Invocation;
    DeferredWorkLock() = default;
    ~DeferredWorkLock();

    bool held() const { return held_ != nullptr; }

    // The token lives here, not on the heap: WorkLock can be neither moved nor copied.
    alignas(WorkLock) unsigned char slot_[sizeof(WorkLock)];
    const WorkLock* held_ = nullptr;
};

// One call of one row, from reading its arguments to the answer: the arguments by key, the first
// one that cannot be read, and the lock of the row's kind.
class Invocation {
public:
    Invocation(const CommandRow& row, const Call& call, const nlohmann::ordered_json& args);

    // Key `index` of the row read as T; a default value once an argument has been refused.
    template <class T>
    T read(std::size_t index) {
        T value{};
        if (refusal_) return value;
        const std::string_view key = row_.keys.key(index);
        const nlohmann::ordered_json* given = find(key);
        if (!given) {
            if (!command_rows::is_optional<T>) refuse_missing(key);
            return value;
        }
        if (refuse_repeated_key(key, *given) || refuse_nul_text(key, *given)) return value;
        if (Status read = decode_json(*given, value); !read) refuse(key, read.error().message());
        return value;
    }

    // Every key not marked "?" must be there; the values are not read (a row not built yet).
    void require_listed_keys();

    // The "invalid args" answer of the first argument that could not be read, if any.
    const std::optional<Answer>& refusal() const { return refusal_; }

    // Called once the arguments are read: a Lock::Work row's lock is taken here, and the call is
    // refused (refusal()) when the data folder is no longer the one this program holds.
    void admit();

    const WorkLock& work_lock() const;
    DeferredWorkLock& deferred_lock();
    const Call& call() const { return call_; }

private:
    const nlohmann::ordered_json* find(std::string_view key) const;
    void refuse_missing(std::string_view key);
    void refuse(std::string_view key, std::string_view reason);
    // Refuses an argument whose key stands twice among the arguments, or that holds an object
    // with a key twice: which of the two values counts would be a guess.
    bool refuse_repeated_key(std::string_view key, const nlohmann::ordered_json& given);
    // Refuses an argument with a NUL character in any of its texts: a path or name cut short at
    // it would name another file than the one sent.
    bool refuse_nul_text(std::string_view key, const nlohmann::ordered_json& given);

    const CommandRow& row_;
    const Call& call_;
    const nlohmann::ordered_json& args_;
    std::optional<Answer> refusal_;
    DeferredWorkLock lock_;
};

// ---- answers: one overload a result type ----

Answer answer_null();
Answer answer_error(const CoreError& error);
Answer answer_json(const nlohmann::ordered_json& value);

inline Answer answer_of(const RawBytes& raw) { return {Answer::Kind::Binary, raw.bytes, {}, raw.content_type}; }
// A body's bytes are moved into the answer, never copied: a layer's values are tens of megabytes.
inline Answer answer_of(RawBytes&& raw) { return {Answer::Kind::Binary, std::move(raw.bytes), {}, raw.content_type}; }

template <class T>
Answer answer_of(const T& value) {
    return answer_json(nlohmann::ordered_json(value));
}

template <class T>
Answer answer_of(const std::optional<T>& value) {
    return value ? answer_of(*value) : answer_null();
}

inline Answer answer_of(const Status& result) { return result ? answer_null() : answer_error(result.error()); }

template <class T>
Answer answer_of(const Result<T>& result) {
    return result ? answer_of(*result) : answer_error(result.error());
}

inline Answer answer_of(Result<RawBytes>&& result) {
    return result ? answer_of(std::move(*result)) : answer_error(result.error());
}
inline Answer answer_of(Result<std::optional<RawBytes>>&& result) {
    if (!result) return answer_error(result.error());
    return *result ? answer_of(std::move(**result)) : answer_null();
}

// ---- rows ----

namespace command_rows {

enum class Role { Key, Work, Deferred, Call };

template <class P>
constexpr Role role_of = Role::Key;
template <>
inline constexpr Role role_of<const WorkLock&> = Role::Work;
template <>
inline constexpr Role role_of<DeferredWorkLock&> = Role::Deferred;
template <>
inline constexpr Role role_of<const Call&> = Role::Call;

template <class... A>
constexpr std::size_t supplied_count() {
    std::size_t n = 0;
    for (Role role : {Role::Key, role_of<A>...})
        if (role != Role::Key) ++n;
    return n;
}

template <class P>
P supplied(Invocation& call) {
    if constexpr (role_of<P> == Role::Work)
        return call.work_lock();
    else if constexpr (role_of<P> == Role::Deferred)
        return call.deferred_lock();
    else
        return call.call();
}

template <std::size_t I, class... A>
using Param = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<A...>>>;

// Reads every key (in order: a braced list is evaluated left to right), admits the call to the
// row's lock, runs the body and writes its answer.
template <auto Body, class R, class... A, std::size_t... S, std::size_t... K>
Answer run(Invocation& call, std::index_sequence<S...>, std::index_sequence<K...>) {
    constexpr std::size_t first_key = sizeof...(S);
    std::tuple<Param<first_key + K, A...>...> values{call.read<Param<first_key + K, A...>>(K)...};
    if (call.refusal()) return *call.refusal();
    (void)values;  // a body without arguments has none
    call.admit();
    if (call.refusal()) return *call.refusal();
    if constexpr (std::is_void_v<R>) {
        Body(supplied<std::tuple_element_t<S, std::tuple<A...>>>(call)..., std::move(std::get<K>(values))...);
        return answer_null();
    } else {
        return answer_of(
            Body(supplied<std::tuple_element_t<S, std::tuple<A...>>>(call)..., std::move(std::get<K>(values))...));
    }
}

template <auto Body, class R, class... A>
Answer run_signature(Invocation& call, R (*)(A...)) {
    constexpr std::size_t supplied_params = supplied_count<A...>();
    return run<Body, R, A...>(call, std::make_index_sequence<supplied_params>{},
                              std::make_index_sequence<sizeof...(A) - supplied_params>{});
}

template <auto Body>
Answer run_body(Invocation& call) {
    return run_signature<Body>(call, Body);
}

consteval void check_name(std::string_view name) {
    if (name.size() < shortest_command_name || name.size() > longest_command_name)
        throw "a command name has 7 to 23 characters";
}

// The compile-time checks of a row against its body's parameters.
template <class R, class... A>
consteval bool raw_body_of(R (*)(A...), const KeyList& keys, Lock lock) {
    constexpr Role roles[] = {role_of<A>..., Role::Key};
    constexpr bool optional[] = {is_optional<std::remove_cvref_t<A>>..., false};
    const Role first = roles[0];
    if ((lock == Lock::Work) != (first == Role::Work))
        throw "a Lock::Work row's body, and only such a body, takes const WorkLock& first";
    if ((lock == Lock::Deferred) != (first == Role::Deferred))
        throw "a Lock::Deferred row's body, and only such a body, takes DeferredWorkLock& first";
    bool raw = false;
    std::size_t key = 0;
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
        if (roles[i] == Role::Key) {
            if (key == keys.size()) throw "the body reads more arguments than the row has keys";
            if (keys.optional(key) != optional[i])
                throw "a key ends in ? exactly when its parameter is a std::optional";
            ++key;
            continue;
        }
        if (key > 0) throw "the lock and the call come before the arguments";
        if (roles[i] == Role::Call) raw = true;
        if (i > 0 && roles[i] != Role::Call) throw "only the first parameter is the lock";
    }
    if (key != keys.size()) throw "the row has more keys than the body reads";
    if (raw && keys.size() > 0) throw "a raw-body command reads no keys";
    return raw;
}

}  // namespace command_rows

// The row of a built command: its body, name, argument keys and lock kind. A raw-body command
// takes bodies up to raw_body_limit, any other up to default_body_limit, unless the row names
// its own limit.
template <auto Body>
consteval CommandRow command(std::string_view name, KeyList keys, Lock lock, std::size_t body_limit = 0) {
    command_rows::check_name(name);
    const bool raw = command_rows::raw_body_of(Body, keys, lock);
    if (body_limit == 0) body_limit = raw ? raw_body_limit : default_body_limit;
    return {name, keys, lock, raw, &command_rows::run_body<Body>, body_limit};
}

// The row of a command whose body is not built yet: its required keys are checked, then it
// answers not_available_text.
consteval CommandRow pending(std::string_view name, KeyList keys, Lock lock,
                             std::size_t body_limit = default_body_limit) {
    command_rows::check_name(name);
    return {name, keys, lock, false, nullptr, body_limit};
}

}  // namespace vrn
