/*
 * Setting the current language and reading it back gives the value last set, for a bare code and
 * for one with a region.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.hpp"

namespace tolvik::i18n {
namespace {

TEST(CurrentLanguage, SetAndReadACopy) {
  set_current_language("en");
  EXPECT_EQ(current_language(), "en");
  set_current_language("zh-CN");
  EXPECT_EQ(current_language(), "zh-CN");
}

}  // namespace
}  // namespace tolvik::i18n
