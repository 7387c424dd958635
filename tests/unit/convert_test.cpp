// Decimal rounding (ties to even on the exact binary value), filtering of
// non-finite values, and degrees to radians.

#include "robot/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>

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
