// The outcome of reading a value a person typed: the value, or a sentence saying why it was
// refused. Tools print the sentence as it is, so it names the text that was refused.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace rizor {

struct ParseError {
    std::string message;
};

// The refused text as a sentence names it: 'six'.
inline std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

template <class T> class Parsed {
public:
    Parsed(T value) : outcome_(std::move(value)) {}
    Parsed(ParseError error) : outcome_(std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(); otherwise std::bad_variant_access.
    const T& value() const& { return std::get<0>(outcome_); }
    T&& value() && { return std::get<0>(std::move(outcome_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok(); otherwise std::bad_variant_access.
    const std::string& error() const { return std::get<1>(outcome_).message; }

private:
    std::variant<T, ParseError> outcome_;
};

} // namespace rizor
