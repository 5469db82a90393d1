// The web service's address from QUILLORA_API_BASE_URL and the download page handed to the page.
#include <gtest/gtest.h>

#include <sstream>

#include "app_config.hpp"

using namespace quillora::config;

TEST(ServiceSettings, AcceptsOnlyAddressesThatKeepABearerTokenPrivate) {
  struct Case {
    const char* value;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com:8443/quillora//", "https://api.example.com:8443/quillora"},
      {"HTTPS://API.example.com", "HTTPS://API.example.com"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://localhost:8787", "http://localhost:8787"},
      {"http://LocalHost", "http://LocalHost"},
      {"http://api.example.com", nullptr},  // a token in clear over the network
      {"http://127.0.0.2:8787", nullptr},   // loopback, but not one of the three names
      {"http://localhost.example.com", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"https://user:secret@api.example.com", nullptr},
      {"https://@api.example.com", nullptr},
      {"https://api.example.com/?x=1", nullptr},
      {"https://api.example.com/?", nullptr},
      {"https://api.example.com/#top", nullptr},
      {"https://api.example.com\\@evil.example", nullptr},
      {"https://api.example.com /x", nullptr},
      {"ftp://api.example.com", nullptr},
      {"api.example.com", nullptr},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto checked = checked_api_base_url(c.value);
    if (c.expected) {
      ASSERT_TRUE(checked) << c.value;
      EXPECT_EQ(*checked, c.expected) << c.value;
    } else {
      EXPECT_FALSE(checked) << c.value << " gave " << checked.value_or("");
    }
  }
}

TEST(ServiceSettings, ARefusedValueIsNamedOnStandardErrorAndTheDefaultIsUsed) {
  std::ostringstream errors;
  EXPECT_EQ(api_base_url_setting("http://api.example.com", errors), "http://127.0.0.1:8787");
  EXPECT_NE(errors.str().find("QUILLORA_API_BASE_URL must be an https URL"), std::string::npos) << errors.str();
  EXPECT_NE(errors.str().find("without user, query or fragment"), std::string::npos);
  EXPECT_EQ(errors.str().find("api.example.com"), std::string::npos) << "the value itself is not echoed";

  std::ostringstream quiet;
  EXPECT_EQ(api_base_url_setting(nullptr, quiet), "http://127.0.0.1:8787");
  EXPECT_EQ(api_base_url_setting("", quiet), "http://127.0.0.1:8787");
  EXPECT_EQ(api_base_url_setting("https://api.example.com/", quiet), "https://api.example.com");
  EXPECT_EQ(quiet.str(), "");
}

TEST(ServiceSettings, TheDownloadPageIsOnTheProductSiteTheOpenerAllows) {
  const auto config = make_app_config({"example.org", "code.example", "https://api.example.org"});
  EXPECT_EQ(config.service.api_base_url, "https://api.example.org");
  EXPECT_EQ(config.service.update_url, "https://example.org/download");
  EXPECT_EQ(config.scopes.opener_hosts.front(), "example.org");
}
