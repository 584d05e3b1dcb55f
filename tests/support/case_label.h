// Names parametrised cases after the `label` of their table row, so a failure says which row.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace test_support {

struct CaseLabel {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.label;
    }
};

// Prints a table row as its label, so that CTest's test names and gtest's messages read as
// words, not as the row's bytes. A test file brings it in with `using test_support::PrintTo;` in
// the namespace of its rows, where gtest looks for it.
template <class Row>
requires requires(const Row& row) {
    std::string(row.label);
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.label;
}

} // namespace test_support
