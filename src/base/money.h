// Money arithmetic: the only operations allowed on amounts. Amounts are integer minor units
// (cents); no floating point is used anywhere, so the same inputs always give the same cents.
// Every amount the program produces is at most kMoneyCeiling (10^12) minor units.
#pragma once

#include <cstdint>

namespace korvel {

using Money = int64_t;  // minor currency units
using Bps = int64_t;    // basis points; 10000 = 100 percent

constexpr Money kMoneyCeiling = 1000000000000;  // 10^12
constexpr Bps kMaxMultiplierBps = 100000;       // a multiplier of at most 10x

// a + b, a − b and a × b when the result fits 64 bits, else Failure(overflow_message): for totals
// and balances that have no 10^12 ceiling but must never wrap around on damaged data.
int64_t checked_add(int64_t a, int64_t b, const char* overflow_message);
int64_t checked_subtract(int64_t a, int64_t b, const char* overflow_message);
int64_t checked_multiply(int64_t a, int64_t b, const char* overflow_message);

// a + b. "Amount exceeds supported limits" when the sum overflows 64 bits or exceeds 10^12.
// Negative results are not rejected (callers only feed non-negative amounts).
Money add_money(Money a, Money b);

// a + b for unit counts (quantities of stock). Counts share the amounts' 10^12 ceiling and its
// message, "Amount exceeds supported limits", so a request's totals fail alike whatever they add.
int64_t add_counts(int64_t a, int64_t b);

// a × b. "Amount exceeds supported limits" when the product overflows 64 bits or exceeds 10^12.
Money multiply_money(int64_t a, int64_t b);

// amount × multiplier / 10000, rounded half up (1201.5 -> 1202, 1201.49 -> 1201).
// "Pricing multiplier must be between 0 and 100000 basis points" for a multiplier outside
// 0..100000; "Pricing amount too large" when the exact product exceeds 10^16 + 4999 in
// magnitude, so the result never exceeds 10^12.
Money apply_bps(Money amount, Bps multiplier);

// (gross − discount) × tax_bps / 10000, rounded half up.
// "Invalid discount or tax rate" unless discount ≥ 0, gross ≥ discount and 0 ≤ tax_bps ≤ 10000;
// "Tax overflow" when the product does not fit 64 bits.
Money tax_on(Money gross, Money discount, Bps tax_bps);

}  // namespace korvel
