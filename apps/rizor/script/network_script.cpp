/*
 * Turns the words after "center" or "net" on a script line into a ScriptArguments that holds a
 * NetworkAction, or into a refusal text. Each of the two entry points has a table from the second
 * word to a reader function; read_sub_action looks the word up, lengthens line.name with it and
 * hands the same line to that reader. Readers take words off the line from left to right, so the
 * order of their calls is the order of the arguments, and the first failure ends the reading.
 * parse_probability and parse_signed_word work on a plain string and leave no state behind.
 */
#include "apps/rizor/script/network_script.h"

#include "apps/tool/number.h"

#include <array>
#include <charconv>
#include <limits>

namespace rizor {

namespace {

// The upper bound read_probe gives for its value, so that the cast to std::uint32_t there loses no
// bits.
constexpr std::uint64_t VALUE_MAX = std::numeric_limits<std::uint32_t>::max();
// Likewise for next=N: read_fault narrows the frame count to std::uint32_t.
constexpr std::uint64_t FRAMES_MAX = std::numeric_limits<std::uint32_t>::max();

template <class Value> struct Named {
    std::string_view name;
    Value value;
};

// The next word as one of `names`; `what` says what the action needs in the refusal.
template <class Value, std::size_t N>
wire::Result<Value, std::string> one_of(ActionLine& line, const std::array<Named<Value>, N>& names,
                                        const std::string& needs) {
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    // The match is exact and case-sensitive, so "Open" is refused where "open" is expected.
    for (const Named<Value>& named : names) {
        if (*word == named.name) {
            return named.value;
        }
    }
    return wire::failure(needs + ", not " + tool::in_quotes(*word));
}

// Ends an action that takes nothing more.
wire::Result<ScriptArguments, std::string> done(const ActionLine& line, NetworkAction action) {
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    // Two variants are wrapped here: the network action is one alternative of ScriptArguments and
    // itself holds the concrete action.
    return ScriptArguments{std::move(action)};
}

wire::Result<ScriptArguments, std::string> read_refuse_version(ActionLine& line) {
    constexpr std::array<Named<CenterStep>, 2> STEPS = {{
        {"open", CenterStep::open},
        {"begin", CenterStep::begin},
    }};
    wire::Result<CenterStep, std::string> at =
        one_of(line, STEPS, line.name + " needs 'open' or 'begin'");
    if (!at) {
        return wire::failure(at.error());
    }
    wire::Result<std::uint32_t, std::string> count = optional_count(line);
    if (!count) {
        return wire::failure(count.error());
    }
    // With line.name "center refuse-version", the words "begin count=3" end up as
    // CenterRefuseVersion{begin, 3}.
    return ScriptArguments{NetworkAction{CenterRefuseVersion{*at, *count}}};
}

wire::Result<ScriptArguments, std::string> read_fail_request(ActionLine& line) {
    constexpr std::array<Named<CenterRequest>, 4> REQUESTS = {{
        {"begin", CenterRequest::begin},
        {"query", CenterRequest::query},
        {"notice", CenterRequest::notice},
        {"mail", CenterRequest::mail},
    }};
    wire::Result<CenterRequest, std::string> request =
        one_of(line, REQUESTS, line.name + " needs 'begin', 'query', 'notice' or 'mail'");
    if (!request) {
        return wire::failure(request.error());
    }
    // Kept in a variable because it serves twice: as the refusal for a missing word and as the
    // start of the one for a word that is no status.
    const std::string needs = line.name + " needs a status -32768..32767";
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    wire::Result<std::int16_t, std::string> status = parse_signed_word(*word);
    // The error of parse_signed_word is dropped for one that also names the action, since that
    // parser knows only the word.
    if (!status) {
        return wire::failure(needs + ", not " + tool::in_quotes(*word));
    }
    wire::Result<std::uint32_t, std::string> count = optional_count(line);
    if (!count) {
        return wire::failure(count.error());
    }
    return ScriptArguments{NetworkAction{CenterFailRequest{*request, *status, *count}}};
}

// Action must be buildable from one cycle count and be an alternative of NetworkAction; silent,
// away and delay share this reader.
template <class Action> wire::Result<ScriptArguments, std::string> read_timed(ActionLine& line) {
    wire::Result<std::uint64_t, std::string> cycles = duration_word(line);
    if (!cycles) {
        return wire::failure(cycles.error());
    }
    return done(line, Action{*cycles});
}

template <class Action> wire::Result<ScriptArguments, std::string> read_bare(ActionLine& line) {
    return done(line, Action{});
}

wire::Result<ScriptArguments, std::string> read_probe(ActionLine& line) {
    wire::Result<std::uint64_t, std::string> value = number_word(line, line.name, 0, VALUE_MAX);
    if (!value) {
        return wire::failure(value.error());
    }
    return done(line, CenterProbe{static_cast<std::uint32_t>(*value)});
}

using SubReader = wire::Result<ScriptArguments, std::string> (*)(ActionLine&);

// The word after the action's name picks the reader of the rest.
template <std::size_t N>
wire::Result<ScriptArguments, std::string>
read_sub_action(ActionLine& line, const std::array<Named<SubReader>, N>& subs) {
    // The list of choices comes from the table, so a new entry appears in the message by itself.
    // For "net" it reads: net needs 'loss', 'dup', 'reorder', 'corrupt', 'delay' or 'partition'.
    std::string needs = line.name + " needs ";
    for (std::size_t i = 0; i < N; ++i) {
        needs += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + tool::in_quotes(subs[i].name);
    }
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    for (const Named<SubReader>& sub : subs) {
        if (*word == sub.name) {
            // Must come before the reader runs: its messages start with line.name, as in "net loss
            // needs ...", and parse_action stores the lengthened name as the action's name.
            line.name += " " + *word;
            return sub.value(line);
        }
    }
    return wire::failure(needs + ", not " + tool::in_quotes(*word));
}

// P, or next=N for the next N frames.
template <atalk::FaultKind KIND>
wire::Result<ScriptArguments, std::string> read_fault(ActionLine& line) {
    const std::string needs = line.name + " needs a probability 0..1 or next=N";
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    // KIND is a template parameter so that each kind gives a plain function that fits SubReader.
    // Below, either next_frames or probability is set, and the other keeps its default.
    NetFault fault{KIND, {}};
    constexpr std::string_view NEXT = "next=";
    if (std::string_view(*word).starts_with(NEXT)) {
        const std::string_view digits = std::string_view(*word).substr(NEXT.size());
        wire::Result<std::uint64_t, std::string> frames = tool::parse_number(digits, FRAMES_MAX);
        // parse_number is given only an upper bound, so zero frames must be refused here.
        if (!frames || *frames == 0) {
            return wire::failure("next needs a number of frames 1.." + std::to_string(FRAMES_MAX) +
                                 ", not " + tool::in_quotes(digits));
        }
        fault.setting.next_frames = static_cast<std::uint32_t>(*frames);
    } else {
        wire::Result<double, std::string> probability = parse_probability(*word);
        if (!probability) {
            return wire::failure(needs + ", not " + tool::in_quotes(*word));
        }
        fault.setting.probability = *probability;
    }
    return done(line, fault);
}

wire::Result<ScriptArguments, std::string> read_partition(ActionLine& line) {
    constexpr std::array<Named<bool>, 2> STATES = {{{"on", true}, {"off", false}}};
    wire::Result<bool, std::string> on = one_of(line, STATES, line.name + " needs 'on' or 'off'");
    // This tests whether a word was read, not its value: "off" is a success that holds false.
    if (!on) {
        return wire::failure(on.error());
    }
    return done(line, NetPartition{*on});
}

} // namespace

// Expects line.name to be "center" already. The array size must equal the number of entries: a
// larger one would compile and leave an entry with an empty name and a null reader.
wire::Result<ScriptArguments, std::string> read_center_action(ActionLine& line) {
    static constexpr std::array<Named<SubReader>, 7> SUBS = {{
        {"refuse-version", read_refuse_version},
        {"status", read_fail_request},
        {"silent", read_timed<CenterSilent>},
        {"away", read_timed<CenterAway>},
        {"drop-next", read_bare<CenterDropNext>},
        {"repeat-next", read_bare<CenterRepeatNext>},
        {"probe", read_probe},
    }};
    return read_sub_action(line, SUBS);
}

// The four frame faults differ only in the FaultKind their reader is built for; delay shares
// read_timed with the center's actions.
wire::Result<ScriptArguments, std::string> read_net_action(ActionLine& line) {
    static constexpr std::array<Named<SubReader>, 6> SUBS = {{
        {"loss", read_fault<atalk::FaultKind::loss>},
        {"dup", read_fault<atalk::FaultKind::duplication>},
        {"reorder", read_fault<atalk::FaultKind::reordering>},
        {"corrupt", read_fault<atalk::FaultKind::corruption>},
        {"delay", read_timed<NetDelay>},
        {"partition", read_partition},
    }};
    return read_sub_action(line, SUBS);
}

wire::Result<double, std::string> parse_probability(std::string_view text) {
    const std::string refusal = tool::in_quotes(text) + " is not a probability from 0 to 1";
    // Digits with at most one point among them, nothing else: no sign, exponent or blanks.
    bool digit_seen = false;
    int points = 0;
    for (char c : text) {
        digit_seen = digit_seen || (c >= '0' && c <= '9');
        points += c == '.' ? 1 : 0;
        if ((c < '0' || c > '9') && c != '.') {
            return wire::failure(refusal);
        }
    }
    double value = 0;
    // from_chars ignores the locale, so the decimal point is a dot everywhere. By itself it would
    // also take "1e-3" or "inf", which the loop above has already refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text and "." fail for want of a digit, "0.5.1" for its second point, and "1.01" for
    // being above 1. ".5" and "1." pass.
    if (!digit_seen || points > 1 || error != std::errc{} || end != text.data() + text.size() ||
        value > 1.0) {
        return wire::failure(refusal);
    }
    return value;
}

wire::Result<std::int16_t, std::string> parse_signed_word(std::string_view text) {
    const bool negative = text.starts_with('-');
    // The negative side reaches one further, as in two's complement: "-32768" has magnitude 32768
    // and passes, while "32768" is above 32767 and is refused.
    const std::uint64_t limit = negative ? 32768 : 32767;
    wire::Result<std::uint64_t, std::string> magnitude =
        tool::parse_number(negative ? text.substr(1) : text, limit);
    if (!magnitude) {
        return wire::failure(tool::in_quotes(text) + " is not a number -32768..32767");
    }
    // Negated as a signed 64-bit number, because 32768 does not fit std::int16_t until its sign is
    // applied.
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int16_t>(negative ? -value : value);
}

} // namespace rizor
