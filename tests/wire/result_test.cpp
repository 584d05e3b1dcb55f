#include "wire/result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

wire::Result<int, std::string> half(int n) {
    if (n % 2 != 0)
        return "odd: " + std::to_string(n);
    return n / 2;
}

wire::Result<std::string, std::string> trimmed(const std::string& text) {
    if (text.empty())
        return wire::failure(std::string("empty"));
    return text.substr(0, 3);
}

wire::Result<int, std::string> positive(int n) {
    if (n <= 0)
        return wire::failure("not positive");
    return n;
}

wire::Result<void, std::string> small(int n) {
    if (n > 9)
        return wire::failure("too big");
    return {};
}

wire::Result<void, int> even(int n) {
    if (n % 2 != 0)
        return n;
    return {};
}

} // namespace

TEST(Result, GivesTheValueOrTheReason) {
    auto good = half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);
    auto bad = half(7);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd: 7");
    EXPECT_THROW((void)bad.value(), std::bad_variant_access);
}

TEST(Result, TellsTheSidesApartWhenTheyHaveOneType) {
    EXPECT_EQ(trimmed("abcdef").value(), "abc");
    auto refused = trimmed("");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "empty");
}

TEST(Result, WithoutAValueSaysOnlyWhetherItWentThrough) {
    EXPECT_TRUE(even(2).ok());
    auto odd = even(3);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error(), 3);
}

TEST(Result, TakesAFailureOfATextThatMakesItsErrorType) {
    EXPECT_EQ(positive(0).error(), "not positive");
    EXPECT_EQ(positive(5).value(), 5);
    EXPECT_EQ(small(10).error(), "too big");
    EXPECT_TRUE(small(9).ok());
}
