// The outcome of work at a boundary of the host side (a text a person typed, a datagram, a file):
// the value, or the reason there is none. Bad input there is an everyday event, not an exceptional
// one, so the reason comes back as a value; exceptions are kept for unwinding out of a PC step.
//
//     Result<Duration, std::string> read_duration(std::string_view text);
//     Result<void, DecodeError> check(std::span<const std::uint8_t> frame);
//
// A Result is made from its value, or from its error when the two types differ; where they are
// the same (or to say so at the return), `failure(error)` makes the error side.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace wire {

template <typename E> struct Failure { E error; };

template <typename E> Failure<std::decay_t<E>> failure(E&& error) {
    return {std::forward<E>(error)};
}

template <typename T, typename E> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename Same = E, typename = std::enable_if_t<!std::is_same_v<Same, T>>>
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
    Result(Failure<E> failed) : state_(std::in_place_index<1>, std::move(failed.error)) {}
    // failure("a sentence") for a Result whose error is a std::string.
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<F, E> && std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failed) : state_(std::in_place_index<1>, E(std::move(failed.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(); otherwise std::bad_variant_access.
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    // Only when !ok(); otherwise std::bad_variant_access.
    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

// Work that gives nothing back but may fail: `return {};` says it went through.
template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}
    Result(Failure<E> failed) : error_(std::move(failed.error)), failed_(true) {}
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<F, E> && std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failed) : error_(std::move(failed.error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    // Only when !ok().
    const E& error() const { return error_; }

private:
    E error_{};
    bool failed_ = false;
};

} // namespace wire
