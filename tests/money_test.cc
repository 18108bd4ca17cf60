/*
 * Table-driven tests pin the edges of the integer money helpers. add_money and multiply_money
 * accept results up to 10^12 and refuse anything above it, including sums and products that would
 * wrap 64 bits. apply_bps scales an amount by basis points with half-up rounding, and tax_on taxes
 * gross minus discount the same way. Each case holds either the exact expected value or, when the
 * result is nullopt, the failure text that failure_of captures from the call.
 */
#include "base/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "test_support.h"

namespace korvel {
namespace {

// The int64_t extremes reach cases where a wrapped result would land back under the ceiling: kMax
// + 1 wraps to kMin. The helpers must refuse these cases rather than return the wrapped value.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using testing::failure_of;

struct BinaryCase {
  int64_t a;
  int64_t b;
  std::optional<int64_t> result;  // nullopt: "Amount exceeds supported limits"
};

// 1000000000000 is the largest accepted sum: 999999999999 + 1 reaches it exactly, and one more is
// refused. Negative inputs are not checked here, so -5 + 3 gives -2.
TEST(AddMoney, SumsUpToTheCeilingAndRejectsBeyondIt) {
  const BinaryCase cases[] = {
      {0, 0, 0},
      {1200, 34, 1234},
      {999999999999, 1, 1000000000000},
      {1000000000000, 1, std::nullopt},
      {kMax, 1, std::nullopt},  // 64-bit overflow
      {kMin, -1, std::nullopt},
      {-5, 3, -2},  // negatives are the callers' business
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
    if (c.result) {
      EXPECT_EQ(add_money(c.a, c.b), *c.result);
    } else {
      EXPECT_EQ(failure_of([&] { add_money(c.a, c.b); }), "Amount exceeds supported limits");
    }
  }
}

// A zero factor gives zero even against kMax. 10^6 × 10^6 = 10^12 is accepted, while 1000001 ×
// 10^6 = 1000001000000 is refused. 2^32 × 2^32 is 2^64, which is past the 64-bit range entirely.
TEST(MultiplyMoney, MultipliesUpToTheCeilingAndRejectsBeyondIt) {
  const BinaryCase cases[] = {
      {1202, 3, 3606},
      {0, kMax, 0},
      {1000000, 1000000, 1000000000000},
      {1000001, 1000000, std::nullopt},
      {4294967296, 4294967296, std::nullopt},  // 2^64 wraps to 0 without the check
      {kMax, 2, std::nullopt},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b));
    if (c.result) {
      EXPECT_EQ(multiply_money(c.a, c.b), *c.result);
    } else {
      EXPECT_EQ(failure_of([&] { multiply_money(c.a, c.b); }), "Amount exceeds supported limits");
    }
  }
}

// The result is amount × bps / 10000 rounded half up, with bps limited to 0..100000. Example: 1265
// × 9500 = 12017500, which is 1201.75 and gives 1202. The product may reach 10^16 + 4999, which
// still rounds to 10^12. A product of 10^16 + 5000 would round to 10^12 + 1 and is refused, as is
// 1000000000001 × 10000.
TEST(ApplyBps, RoundsHalfUpAndBoundsMultiplierAndProduct) {
  struct Case {
    int64_t amount;
    int64_t bps;
    std::optional<int64_t> result;
    const char* message;  // when result is nullopt
  };
  const Case cases[] = {
      {1000, 10000, 1000, nullptr},
      {1000, 10005, 1001, nullptr},  // 1000.5 rounds up
      {1000, 10004, 1000, nullptr},  // 1000.4 rounds down
      {1000, 11500, 1150, nullptr},
      {1150, 11000, 1265, nullptr},
      {1265, 9500, 1202, nullptr},  // 1201.75
      {1000, 0, 0, nullptr},
      {1000, 100000, 10000, nullptr},
      {1000, 100001, std::nullopt, "Pricing multiplier must be between 0 and 100000 basis points"},
      {1000, -1, std::nullopt, "Pricing multiplier must be between 0 and 100000 basis points"},
      {1000000000000, 10000, 1000000000000, nullptr},  // product 10^16
      // 10^16 + 4999 is the largest product allowed; it still rounds to 10^12.
      {10000000000004999, 1, 1000000000000, nullptr},
      {10000000000005000, 1, std::nullopt, "Pricing amount too large"},
      {1000000000001, 10000, std::nullopt, "Pricing amount too large"},
      {kMax, 100000, std::nullopt, "Pricing amount too large"},  // beyond 64 bits
      {kMin, 100000, std::nullopt, "Pricing amount too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " x " + std::to_string(c.bps));
    if (c.result) {
      EXPECT_EQ(apply_bps(c.amount, c.bps), *c.result);
    } else {
      EXPECT_EQ(failure_of([&] { apply_bps(c.amount, c.bps); }), c.message);
    }
  }
}

// Tax is (gross − discount) × bps / 10000 rounded half up, with discount in 0..gross and bps in
// 0..10000. Example: 11500 − 1864 = 9636, and 9636 × 1500 = 14454000, which is 1445.4 and gives
// 1445. A discount of 1 against a kMin gross is refused with the rate message, not as an overflow.
TEST(TaxOn, TaxesTheDiscountedGrossRoundingHalfUp) {
  struct Case {
    int64_t gross;
    int64_t discount;
    int64_t bps;
    std::optional<int64_t> result;
    const char* message;
  };
  const Case cases[] = {
      {11500, 1864, 1500, 1445, nullptr},  // 1445.4
      {10000, 0, 1250, 1250, nullptr},
      {1, 0, 5000, 1, nullptr},        // 0.5 rounds up
      {1, 0, 4999, 0, nullptr},        // 0.4999 rounds down
      {5000, 5000, 1500, 0, nullptr},  // discount equal to gross
      {5000, 0, 10000, 5000, nullptr},
      {5000, 0, 0, 0, nullptr},
      {5000, 5001, 1500, std::nullopt, "Invalid discount or tax rate"},
      {5000, -1, 1500, std::nullopt, "Invalid discount or tax rate"},
      {5000, 0, 10001, std::nullopt, "Invalid discount or tax rate"},
      {5000, 0, -1, std::nullopt, "Invalid discount or tax rate"},
      {kMax, 0, 10000, std::nullopt, "Tax overflow"},
      {kMin, 1, 100, std::nullopt, "Invalid discount or tax rate"},  // gross − discount wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gross) + " - " + std::to_string(c.discount) + " @ " +
                 std::to_string(c.bps));
    if (c.result) {
      EXPECT_EQ(tax_on(c.gross, c.discount, c.bps), *c.result);
    } else {
      EXPECT_EQ(failure_of([&] { tax_on(c.gross, c.discount, c.bps); }), c.message);
    }
  }
}

}  // namespace
}  // namespace korvel
