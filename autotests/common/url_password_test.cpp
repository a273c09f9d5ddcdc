#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/url_password.h"

namespace vr512b {
namespace {

TEST(UrlPassword, ShownWithoutItsPasswordAndHiddenInTheArgumentsThemselves) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://vr:s3cret@db.local:5432/history", "postgresql://vr:***@db.local:5432/history"},
      {"postgresql://vr:p@ss@db/history", "postgresql://vr:***@db/history"},
      {"postgresql://vr@db/history", "postgresql://vr@db/history"},
      {"postgresql://db/history?user=vr&password=s3cret&sslmode=require",
       "postgresql://db/history?user=vr&password=***&sslmode=require"},
      {"host=db password=s3cret dbname=history", "host=db password=*** dbname=history"},
      {"postgresql://db/history?oldpassword=x", "postgresql://db/history?oldpassword=x"},
      {"/var/lib/vr512b/history:1@x.sqlite", "/var/lib/vr512b/history:1@x.sqlite"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(WithoutPassword(c.url), c.shown);
    std::string program = "vr512b-diag-cli";
    std::string argument = c.url;
    std::vector<char*> argv{program.data(), argument.data()};
    HidePasswordsInArguments(2, argv.data());
    EXPECT_EQ(argument.size(), std::string(c.url).size());
    EXPECT_EQ(argument.find("s3cret"), std::string::npos) << argument;
    EXPECT_EQ(argument.find("ss@db"), std::string::npos) << argument;
  }
}

}  // namespace
}  // namespace vr512b
