// What a fuzz target does when an input breaks a rule: say which rule and how, then abort, so
// that libFuzzer keeps the input as a crash and the replay in the test suite fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void finding(const std::string& rule, const std::string& detail = "") {
    std::fprintf(stderr, "FINDING: %s%s%s\n", rule.c_str(), detail.empty() ? "" : ": ",
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string& rule, const std::string& detail = "") {
    if (!holds)
        finding(rule, detail);
}

} // namespace fuzz
