// Decimal rounding (ties to even on the exact binary value), filtering of
// non-finite values, and degrees to radians.

#include "robot/convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace vekta;

TEST(Convert, RoundDigitsMatchesDecimalRoundingOfTheBinaryValue) {
    struct Case {
        double in;
        int digits;
        double out;
    };
    const Case cases[] = {
        {2.675, 2, 2.67},  // 2.675 is stored a little below the tie
        {0.125, 2, 0.12},  // an exact tie goes to even
        {0.375, 2, 0.38},   {2.5, 0, 2.0},       {3.5, 0, 4.0},     {-2.5, 0, -2.0},          {1.23456, 3, 1.235},
        {-0.0004, 3, -0.0}, {123.4567, -1, 123}, {1e300, 3, 1e300}, {0.1234565, 6, 0.123456},  // stored below the tie
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const double r = round_digits(c.in, c.digits);
        EXPECT_EQ(r, c.out);
        EXPECT_EQ(std::signbit(r), std::signbit(c.out));
    }
}

TEST(Convert, FastRoundingAgreesWithExactFormatting) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
    for (int i = 0; i < 200000; ++i) {
        // Values as reports carry them: singles widened to double.
        const double v = static_cast<float>(wide(rng));
        for (int digits : {3, 6}) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", digits, v);
            ASSERT_EQ(round_digits(v, digits), std::strtod(buf, nullptr)) << v << " " << digits;
        }
    }
}

TEST(Convert, FilterReplacesNonFiniteValues) {
    EXPECT_EQ(filter_invaild_number(std::numeric_limits<double>::quiet_NaN(), 3, 7.5), 7.5);
    EXPECT_EQ(filter_invaild_number(std::numeric_limits<double>::infinity(), 3, 1.0), 1.0);
    EXPECT_EQ(filter_invaild_number(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(filter_invaild_number(1.23456), 1.235);
    EXPECT_EQ(filter_invaild_number(1.5, -2), 2.0);
}

TEST(Convert, ToRadian) {
    EXPECT_DOUBLE_EQ(to_radian(180.0), std::numbers::pi);
    EXPECT_EQ(to_radian(180.0, true), 180.0);
    EXPECT_EQ(to_radian(std::nullopt), 0.0);
    EXPECT_EQ(to_radian(std::nullopt, false, 2.5), 2.5);
}

// The run form takes two values at a time on most hosts; each result must be
// the single-value filter's, bit for bit, whatever the lane next to it holds.
TEST(Convert, RunFilterAgreesWithTheSingleValueFilter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> special = {
        0.0,    -0.0,  0.125, -0.125, 2.675, 0.0004, -0.0004, 0.1234565, 2147483.6475, -2147483.648,
        4.5e15, 1e300, nan,   inf,    -inf,  1e-320, 0.5e-3,  -0.5e-6,   1.0005,       123456.7890125,
    };
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> wide(-3000.0, 3000.0);
    std::vector<double> values = special;
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(wide(rng)));

    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (int digits_a : {0, 3, 6, 15, 16, -1}) {
        for (int digits_b : {3, 6}) {
            for (std::size_t i = 0; i + 2 < values.size(); ++i) {
                const std::array<double, 3> in = {values[i], values[i + 1], values[i + 2]};
                const std::array<int, 3> digits = {digits_a, digits_b, digits_a};
                const std::array<double, 3> defaults = {-7.0, 8.0, 9.0};
                const auto out = filter_invaild_numbers(in, digits, defaults);
                for (std::size_t k = 0; k < 3; ++k)
                    ASSERT_TRUE(same(out[k], filter_invaild_number(in[k], digits[k], defaults[k])))
                        << in[k] << " at " << digits[k] << " digits gave " << out[k];
            }
        }
    }
}
