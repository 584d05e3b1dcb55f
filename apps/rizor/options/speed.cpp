#include "apps/rizor/options/speed.h"

#include <charconv>
#include <string>

namespace rizor {

namespace {

// Beyond this a factor means nothing a host could keep up with; "max" says it better.
constexpr double MAX_FACTOR = 10000.0;
// Below this a timer tick would last longer than a person waits for a run to answer.
constexpr double MIN_FACTOR = 0.1;

bool decimal_form(std::string_view text) {
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return points <= 1 && digits > 0;
}

} // namespace

wire::Result<Speed, std::string> parse_speed(std::string_view text) {
    if (text == "max") {
        return Speed{Pace::max, 1.0};
    }
    if (text == "auto") {
        return Speed{Pace::automatic, 1.0};
    }
    const wire::Failure<std::string> refused{
        tool::in_quotes(text) + " is not a speed (max, auto, or a factor of real time such as 1 "
                                "or 0.5)"};
    if (!decimal_form(text)) {
        return refused;
    }
    double factor = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), factor);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
        return refused;
    }
    if (factor < MIN_FACTOR || factor > MAX_FACTOR) {
        return wire::failure("the speed factor must be 0.1 to " +
                             std::to_string(static_cast<int>(MAX_FACTOR)) + ", not " +
                             tool::in_quotes(text));
    }
    return Speed{Pace::factor, factor};
}

} // namespace rizor
