// The URL opener's scope: parsed scheme, host and port, never a text prefix.
#include <gtest/gtest.h>

#include "opener/url_scope.hpp"

using quillora::platform::UrlScope;

// Each case is checked on its own, and the URL is printed if the check fails.
TEST(UrlScope, AllowsOnlyHttpsToTheConfiguredHosts) {
  const UrlScope scope({"quillora.app", "www.quillora.app", "github.com"});
  struct Case {
    const char* url;
    bool allowed;
  };
  // Scheme and host match case-insensitively, and an explicit port passes only when it is 443.
  // User info, backslashes, spaces, tabs and non-ASCII hosts are refused.
  const Case cases[] = {
      {"https://quillora.app/", true},
      {"https://quillora.app", true},
      {"https://quillora.app/download?os=linux#latest", true},
      {"https://www.quillora.app/pricing", true},
      {"https://github.com/brackenmoore/quillora/releases", true},
      {"HTTPS://Quillora.APP/x", true},
      {"https://quillora.app:443/x", true},
      {"https://quillora.app:8443/x", false},
      {"https://evil.example/", false},
      {"https://quillora.app.evil.example/", false},  // the product site as a prefix of a longer host
      {"https://quillora.apps/", false},
      {"https://evilquillora.app/", false},
      {"https://docs.quillora.app/", false},
      {"https://quillora.app@evil.example/", false},
      {"https://evil.example/https://quillora.app/", false},
      {"http://quillora.app/", false},
      {"ftp://quillora.app/", false},
      {"javascript:alert(1)", false},
      {"javascript://quillora.app/%0aalert(1)", false},
      {"mailto:team@quillora.app", false},
      {"https://evil.example\\@quillora.app/", false},
      {"https://quillora.app /x", false},
      {"https://quillora.app/\tx", false},
      {"https://quillor\xd0\xb0.app/", false},  // a Cyrillic letter in the host
      {"//quillora.app/", false},
      {"quillora.app", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.check(c.url).has_value(), c.allowed) << c.url;
}

TEST(UrlScope, OpensTheUrlItChecked) {
  const UrlScope scope({"quillora.app"});
  // The URL comes back exactly as given, query and fragment included.
  EXPECT_EQ(scope.check("https://quillora.app/a?b=c#d"), "https://quillora.app/a?b=c#d");
}

TEST(UrlScope, AnEmptyHostListAllowsNothing) {
  const UrlScope scope({"", ""});
  EXPECT_FALSE(scope.check("https://quillora.app/"));
  EXPECT_FALSE(scope.check("https:///x"));
}
