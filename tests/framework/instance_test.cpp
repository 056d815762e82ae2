// The single-instance name of a data folder: one name per folder, and always a valid
// application id and D-Bus name.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "framework/instance.hpp"

namespace tolvik::framework {
namespace {

TEST(InstanceId, IsTheIdentifierAndADigestElement) {
  // Elements of letters, digits, "_" and "-", none starting with a digit, 255 characters at most.
  const std::regex valid(R"([A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+)");
  for (const char* key :
       {"/home/u/.local/share/com.ruvo.tolvik", "/opt/Tolvik 2/data", "", "/tmp/数据/data", "0"}) {
    SCOPED_TRACE(key);
    std::string id = instance_id("com.ruvo.tolvik", key);
    EXPECT_TRUE(std::regex_match(id, valid)) << id;
    EXPECT_TRUE(id.starts_with("com.ruvo.tolvik.i"));
    EXPECT_EQ(id.size(), std::string("com.ruvo.tolvik.i").size() + 16);
  }
}

TEST(InstanceId, SameFolderSameNameOtherFolderOtherName) {
  const std::string installed = "/home/u/.local/share/com.ruvo.tolvik";
  EXPECT_EQ(instance_id("com.ruvo.tolvik", installed), instance_id("com.ruvo.tolvik", installed));
  EXPECT_NE(instance_id("com.ruvo.tolvik", installed),
            instance_id("com.ruvo.tolvik", "/media/stick/Tolvik/data"));
  EXPECT_NE(instance_id("com.ruvo.tolvik", "/a/data"), instance_id("com.ruvo.tolvik", "/b/data"));
}

}  // namespace
}  // namespace tolvik::framework
