// The check every rig that runs programs in the virtual PC makes when its test ends: none of the
// machine's fault detectors reported anything, since a real PC would not have survived what they
// report. A test that provokes a fault on purpose says so with expect_faults(), the one way to
// stand the check down, and asserts on the reports itself.
#pragma once

#include "machine/faults.h"

#include <gtest/gtest.h>

namespace test_support {

class FaultCheck {
public:
    // The test provokes faults and looks at the reports itself.
    void expect_faults() { faults_expected_ = true; }

    // From a rig's destructor or its fixture's TearDown: a failure of the running test that
    // lists every report, unless the test expects faults.
    void at_end(const machine::FaultLog& faults) const {
        if (faults_expected_)
            return;
        EXPECT_FALSE(faults.any())
            << "the fault detectors reported, and the test did not say it expects faults:\n"
            << faults.summary();
    }

private:
    bool faults_expected_ = false;
};

// A machine, or anything that holds one as machine(), that makes the end check itself: for tests
// that build a PC of their own instead of using a rig.
template <class Pc> class Checked : public Pc {
public:
    using Pc::Pc;
    Checked(const Checked&) = delete;
    Checked& operator=(const Checked&) = delete;
    ~Checked() { check_.at_end(faults_of(*this)); }

    void expect_faults() { check_.expect_faults(); }

private:
    static const machine::FaultLog& faults_of(Pc& pc) {
        if constexpr (requires { pc.faults(); })
            return pc.faults();
        else
            return pc.machine().faults();
    }

    FaultCheck check_;
};

} // namespace test_support
