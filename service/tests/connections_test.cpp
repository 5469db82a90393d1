/*
 * Checks the Connections registry: admit limits open connections per client key and in total, a
 * removed connection gives its place back, at the total cap the longest-idle connection is named
 * for closing, and after close() every newcomer is refused. Fake is a connection whose end() does
 * nothing, and open() admits one under the key clientLimitKey derives from an address.
 */
#include <gtest/gtest.h>

#include "common/net_address.h"
#include "http/connections.h"

using namespace quillora;
using http::Connections;

namespace {

struct Fake : http::Connection {
  void end() override {}
};

struct Opened {
  std::shared_ptr<Fake> connection = std::make_shared<Fake>();
  Connections::Admission admission;
};

Opened open(Connections& c, const std::string& address) {
  Opened o;
  o.admission = c.admit(o.connection, net::clientLimitKey(address));
  return o;
}

}  // namespace

TEST(Connections, CapPerClientCountsAnIpv6ClientByItsNetwork) {
  // A total of 100 and two per client key, so an IPv6 network or an IPv4 address is refused at its
  // third connection.
  Connections c(100, 2);
  const struct {
    const char* address;
    Connections::Verdict verdict;
  } cases[] = {
      {"2001:db8:1:2::1", Connections::Verdict::accepted},
      {"2001:db8:1:2:ffff::9", Connections::Verdict::accepted},  // the same /64
      {"2001:db8:1:2::3", Connections::Verdict::clientFull},
      {"2001:db8:1:3::1", Connections::Verdict::accepted},  // the next /64
      {"192.0.2.1", Connections::Verdict::accepted},
      {"192.0.2.1", Connections::Verdict::accepted},
      {"192.0.2.1", Connections::Verdict::clientFull},
      {"192.0.2.2", Connections::Verdict::accepted},
  };
  std::vector<Opened> kept;
  for (const auto& k : cases) {
    kept.push_back(open(c, k.address));
    EXPECT_EQ(kept.back().admission.verdict, k.verdict) << k.address;
  }
  // A closed connection gives its place back.
  c.remove(kept[0].admission.handle);
  EXPECT_EQ(open(c, "2001:db8:1:2::7").admission.verdict, Connections::Verdict::accepted);
}

TEST(Connections, AtTheCapTheLongestIdleMakesRoom) {
  Connections c(3, 0);
  Opened a = open(c, "192.0.2.1"), b = open(c, "192.0.2.1"), d = open(c, "192.0.2.1");
  // a served a request since: b is now the longest idle.
  c.busy(a.admission.handle);
  c.idle(a.admission.handle);
  // The fourth admission is accepted and its makeRoom names b, the connection idle the longest.
  Opened e = open(c, "198.51.100.1");
  ASSERT_EQ(e.admission.verdict, Connections::Verdict::accepted);
  EXPECT_EQ(e.admission.makeRoom.lock(), b.connection);
  EXPECT_EQ(c.open(), 3u);  // b, on its way out, no longer counts
  // A busy connection is never chosen; with none idle, the newcomer is refused.
  for (auto* o : {&a, &d, &e}) c.busy(o->admission.handle);
  // With every counted connection busy there is nothing to evict, so the verdict is full.
  EXPECT_EQ(open(c, "198.51.100.2").admission.verdict, Connections::Verdict::full);
  c.idle(d.admission.handle);
  EXPECT_EQ(open(c, "198.51.100.2").admission.makeRoom.lock(), d.connection);
  // Removing b, which was already not counted, leaves the count at three.
  c.remove(b.admission.handle);
  EXPECT_EQ(c.open(), 3u);
}

TEST(Connections, TakesNoMoreOnceClosed) {
  Connections c(10, 0);
  Opened a = open(c, "192.0.2.1");
  // close() returns weak references to the connections still open, here only a.
  const auto all = c.close();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].lock(), a.connection);
  EXPECT_EQ(open(c, "192.0.2.2").admission.verdict, Connections::Verdict::closed);
}
