// A value or the reason there is none. Bad input from the network is an everyday event, not an
// exceptional one, so decoders hand back their errors as values.
#pragma once

#include <utility>
#include <variant>

namespace atalk {

template <typename Value, typename Error> class Expected {
public:
    Expected(Value value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, error) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const Value& value() const& { return std::get<0>(state_); }
    Value& value() & { return std::get<0>(state_); }
    Value&& value() && { return std::get<0>(std::move(state_)); }
    const Value& operator*() const& { return value(); }
    Value& operator*() & { return value(); }
    const Value* operator->() const { return &value(); }
    Value* operator->() { return &value(); }

    Error error() const { return std::get<1>(state_); }

private:
    std::variant<Value, Error> state_;
};

} // namespace atalk
