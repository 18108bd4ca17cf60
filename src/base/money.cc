/*
 * Implements the money.h operations with the compiler's overflow-checked builtins, or with 128-bit
 * integers where a product needs more room than 64 bits, and throws Failure with a fixed message
 * when a result would wrap or pass its bound.
 */
#include "base/money.h"

#include "base/failure.h"

namespace korvel {
namespace {

__extension__ typedef __int128 Int128;  // exact product of two 64-bit values

constexpr const char* kAmountLimit = "Amount exceeds supported limits";
// Largest product magnitude allowed: (10^16 + 4999 + 5000) / 10000 truncates to exactly 10^12, so
// apply_bps never exceeds kMoneyCeiling.
constexpr Int128 kMaxBpsProduct = static_cast<Int128>(10000000000000000) + 4999;

}  // namespace

int64_t checked_add(int64_t a, int64_t b, const char* overflow_message) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw Failure(overflow_message);
  return sum;
}

int64_t checked_subtract(int64_t a, int64_t b, const char* overflow_message) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) throw Failure(overflow_message);
  return difference;
}

int64_t checked_multiply(int64_t a, int64_t b, const char* overflow_message) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) throw Failure(overflow_message);
  return product;
}

Money add_money(Money a, Money b) {
  const Money sum = checked_add(a, b, kAmountLimit);
  if (sum > kMoneyCeiling) throw Failure(kAmountLimit);
  return sum;
}

// Goes through add_money so that counts get the same 10^12 ceiling and message as amounts.
int64_t add_counts(int64_t a, int64_t b) { return add_money(a, b); }

Money multiply_money(int64_t a, int64_t b) {
  const Money product = checked_multiply(a, b, kAmountLimit);
  if (product > kMoneyCeiling) throw Failure(kAmountLimit);
  return product;
}

Money apply_bps(Money amount, Bps multiplier) {
  // Read as unsigned, a negative multiplier is huge and fails the same bound.
  if (static_cast<uint64_t>(multiplier) > static_cast<uint64_t>(kMaxMultiplierBps)) {
    throw Failure("Pricing multiplier must be between 0 and 100000 basis points");
  }
  const Int128 product = static_cast<Int128>(amount) * multiplier;
  // The bound is applied to both signs so that a negative amount can never wrap the result.
  if (product > kMaxBpsProduct || product < -kMaxBpsProduct) {
    throw Failure("Pricing amount too large");
  }
  // Adding 5000 before the truncating division rounds half up: amount 12015 at 1000 bps gives
  // 12015000 + 5000 = 12020000, and 12020000 / 10000 = 1202.
  return static_cast<Money>((product + 5000) / 10000);
}

Money tax_on(Money gross, Money discount, Bps tax_bps) {
  Money taxable = 0;
  // A negative tax_bps, read as unsigned, is huge and fails the 10000 bound; taxable < 0 catches a
  // discount larger than gross.
  if (discount < 0 || __builtin_sub_overflow(gross, discount, &taxable) || taxable < 0 ||
      static_cast<uint64_t>(tax_bps) > 10000) {
    throw Failure("Invalid discount or tax rate");
  }
  Money product = 0;
  Money rounded = 0;
  if (__builtin_mul_overflow(taxable, tax_bps, &product) ||
      __builtin_add_overflow(product, Money{5000}, &rounded)) {
    throw Failure("Tax overflow");
  }
  // With taxable 1999 at 2500 bps: 4997500 + 5000 = 5002500, and 5002500 / 10000 = 500.
  return rounded / 10000;
}

}  // namespace korvel
