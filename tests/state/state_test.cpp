/*
 * Checks that StateRegistry keeps one object per type: a second manage of a type returns false and
 * keeps the first value, and try_get on an unmanaged type gives nullptr.
 */
#include <gtest/gtest.h>

#include "state/state.hpp"

namespace tolvik::state {
namespace {

TEST(StateRegistryTest, OneObjectPerType) {
  StateRegistry r;
  EXPECT_TRUE(r.manage<int>(5));
  EXPECT_FALSE(r.manage<int>(6));
  EXPECT_EQ(*r.get<int>().lock(), 5);
  EXPECT_EQ(r.try_get<double>(), nullptr);
}

}  // namespace
}  // namespace tolvik::state
