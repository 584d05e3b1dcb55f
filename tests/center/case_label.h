// Names parametrised cases after the `label` of their table row, so a failure says which row.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace center_test {

struct CaseLabel {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.label;
    }
};

} // namespace center_test
