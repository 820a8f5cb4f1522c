#include "internal/net/ca.h"

#include <gtest/gtest.h>

#include "internal/testutil/fake/tls.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::net {
namespace {

size_t certificates(const std::string& pem) {
  size_t count = 0;
  for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  return count;
}

TEST(ReadCAFile, KeepsEveryCertificateThatParsesWhereverTheBrokenBlocksAre) {
  testutil::TestCA ca;
  const std::string& good = ca.caPem();
  std::string broken = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  std::string cut = good.substr(0, good.size() / 2);
  std::string key = ca.server().keyPem;
  struct Case {
    std::string name, content;
    size_t kept;
  } cases[] = {
      {"one good block", good, 1},
      {"a broken block first", broken + good, 1},
      {"a block cut short first", cut + good, 1},
      {"a broken block last", good + broken, 1},
      {"a key and words around it", "comment\n" + key + good + "trailing words\n", 1},
      {"two good blocks around a broken one", good + broken + ca.server().certPem, 2},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("ca.pem", c.content);
    auto pem = ReadCAFile("ca.pem", path);
    ASSERT_TRUE(pem.ok()) << pem.error().message();
    EXPECT_EQ(certificates(*pem), c.kept);
    EXPECT_EQ(ParseableCertificates(*pem), *pem) << "what is kept parses again as it is";
  }
  struct Bad {
    std::string name, content;
  } bad[] = {{"an empty file", ""}, {"text only", "no certificate here\n"}, {"only broken blocks", broken + cut}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    std::string path = dir.write("bad.pem", b.content);
    auto pem = ReadCAFile("bad.pem", path);
    ASSERT_FALSE(pem.ok());
    EXPECT_EQ(pem.error().message(), "bad.pem holds no PEM certificate that could be parsed");
  }
  auto missing = ReadCAFile("none.pem", dir.path() + "/none.pem");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "read CA file none.pem: open " + dir.path() + "/none.pem: no such file or directory");
}

}  // namespace
}  // namespace tovra::net
