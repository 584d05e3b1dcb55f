// Multicast to the LocalTalk-over-UDP group goes nowhere but into a network namespace that the
// test runner has made (scripts/in-private-network). A test that would send to it starts with
// REQUIRE_PRIVATE_NETWORK(), which skips it, from its own body, anywhere else.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

inline bool inside_private_network() {
    return std::getenv("ATALK_PRIVATE_NETWORK") != nullptr;
}

inline std::string why_not_private() {
    const char* why = std::getenv("ATALK_PRIVATE_NETWORK_REFUSED");
    return std::string("not inside a private network namespace: ") +
           (why != nullptr ? why : "run through scripts/in-private-network");
}

} // namespace test_support

// A macro, since GTEST_SKIP returns only from the function it is written in.
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    if (!test_support::inside_private_network())                                                   \
    GTEST_SKIP() << test_support::why_not_private()
