#include "test_support.h"

namespace korvel::testing {
namespace {

using GatewayTest = AppTest;

TEST_F(GatewayTest, StatusReportsSetupUntilAUserExists) {
  EXPECT_EQ(ok("status"), json({{"setup", true}}));
  EXPECT_EQ(ok("startup"), json({{"setup", true}}));
}

}  // namespace
}  // namespace korvel::testing
