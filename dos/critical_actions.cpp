#include "dos/critical_actions.h"

namespace dos {

namespace {

constexpr std::uint8_t DIRECTORY_AREA = 0x04;
constexpr std::uint8_t DATA_AREA = 0x06;

// The calls that reach a drive, each with the area it works in and, from DOS 3.0 on, the
// answers DOS allows: all three for the handle calls on a local disk.
struct CallActions {
    std::uint8_t function;
    std::uint8_t area_bits;
    bool fail, retry, ignore;
};

constexpr CallActions CALL_ACTIONS[] = {
    {0x3D, DIRECTORY_AREA, true, true, true}, // open: the directory entry is read
    {0x3F, DATA_AREA, true, true, true},      // read
    {0x40, DATA_AREA, true, true, true},      // write
};

// From DOS 3.1 an error on a network drive cannot be ignored: DOS turns Ignore into Fail.
constexpr std::uint8_t NETWORK_NO_IGNORE_MAJOR = 3;
constexpr std::uint8_t NETWORK_NO_IGNORE_MINOR = 10;

bool at_least(std::uint8_t major, std::uint8_t minor, std::uint8_t want_major,
              std::uint8_t want_minor) {
    return major > want_major || (major == want_major && minor >= want_minor);
}

} // namespace

CriticalActions critical_actions(std::uint8_t function, std::uint8_t major, std::uint8_t minor,
                                 bool network_drive) {
    CriticalActions actions;
    actions.area_bits = DATA_AREA;
    for (const CallActions& row : CALL_ACTIONS)
        if (row.function == function) {
            actions.area_bits = row.area_bits;
            actions.fail = row.fail;
            actions.retry = row.retry;
            actions.ignore = row.ignore;
        }
    // DOS 2 knows no Fail and tells no allowed answers: the handler's answer is taken as it is.
    actions.told = major >= 3;
    if (network_drive && at_least(major, minor, NETWORK_NO_IGNORE_MAJOR, NETWORK_NO_IGNORE_MINOR))
        actions.ignore = false;
    return actions;
}

std::uint8_t answer_taken(std::uint8_t answer, const CriticalActions& actions) {
    constexpr std::uint8_t IGNORE = 0, RETRY = 1, ABORT = 2, FAIL = 3;
    if (!actions.told)
        return answer;
    if ((answer == IGNORE && !actions.ignore) || (answer == RETRY && !actions.retry))
        answer = FAIL;
    if (answer == FAIL && !actions.fail)
        answer = ABORT;
    return answer;
}

} // namespace dos
