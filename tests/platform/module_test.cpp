// Modules loaded at run time: found beside the test program, refused with the system's reason
// when missing, and checked for the build they came from.
#include <gtest/gtest.h>

#include "image/codec_table.hpp"
#include "platform/module.hpp"
#include "updater/http_table.hpp"

namespace tolvik::platform {
namespace {

TEST(Module, TheProgramsModulesLoadWithTheirTables) {
  auto codec = load_module_table<image::CodecTable>(TOLVIK_IMAGE_MODULE, image::kCodecEntry);
  ASSERT_TRUE(codec) << codec.error();
  EXPECT_NE((*codec)->decode, nullptr);
  auto net =
      load_module_table<updater::http::HttpTable>(TOLVIK_NET_MODULE, updater::http::kHttpEntry);
  ASSERT_TRUE(net) << net.error();
  EXPECT_NE((*net)->get, nullptr);
}

TEST(Module, MissingModulesAndEntriesAreReasonsNotCrashes) {
  auto missing = load_module_entry("tolvik-no-such-module.so", "entry");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("tolvik-no-such-module.so"), std::string::npos) << missing.error();

  auto no_entry = load_module_entry(TOLVIK_IMAGE_MODULE, "no_such_entry");
  ASSERT_FALSE(no_entry);
  EXPECT_NE(no_entry.error().find("no_such_entry"), std::string::npos) << no_entry.error();

  // A table whose size is not the one the module was built with is of another build.
  struct Bigger {
    std::size_t size;
    char more[sizeof(image::CodecTable)];
  };
  auto other = load_module_table<Bigger>(TOLVIK_IMAGE_MODULE, image::kCodecEntry);
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("another build"), std::string::npos) << other.error();
}

}  // namespace
}  // namespace tolvik::platform
