// One component of a DOS path as DOS keeps it, and why a text is none: the reason a path
// call then reports as a file or a path not found.
#include "dos/dos_path.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* text;
    const char* kept; // nullptr: no DOS name
    dos::BadName why;
};

class DosName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosName, IsKeptUpperCasedAndCutOrRefusedWithItsReason) {
    const NameCase& c = GetParam();
    const auto name = dos::dos_component(c.text);
    if (c.kept != nullptr) {
        ASSERT_TRUE(name) << c.text;
        EXPECT_EQ(*name, c.kept);
    } else {
        ASSERT_FALSE(name) << c.text;
        EXPECT_EQ(name.error(), c.why) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DosName,
    ::testing::Values(NameCase{"msgs.dat", "MSGS.DAT", {}}, NameCase{"README", "README", {}},
                      NameCase{"longfilename.text", "LONGFILE.TEX", {}},
                      NameCase{"", nullptr, dos::BadName::no_name},
                      NameCase{".dat", nullptr, dos::BadName::no_name},
                      NameCase{"a*b.dat", nullptr, dos::BadName::refused_character},
                      NameCase{"msgs.d?t", nullptr, dos::BadName::refused_character},
                      NameCase{"a.b.c", nullptr, dos::BadName::refused_character},
                      NameCase{"my file", nullptr, dos::BadName::refused_character}));

} // namespace
