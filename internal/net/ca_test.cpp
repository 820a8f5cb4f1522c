/*
 * Checks what ReadCAFile keeps of a damaged or mixed CA file and how it refuses an unusable one.
 * Contents are written to a temporary folder, read back through ReadCAFile and judged by the
 * number of certificates left or by the exact error text. Limits on file type and size are tested
 * apart from the parsing.
 */
#include "internal/net/ca.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/testutil/fake/tls.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::net {
namespace {

// Counts opening lines with the CERTIFICATE label, so a private key that slipped through would not
// be counted.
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
  // Half a block keeps its BEGIN line but loses its END, so in cut + good the next BEGIN is the
  // only sign that a new block starts.
  std::string cut = good.substr(0, good.size() / 2);
  // A key has a BEGIN line too, so it is tried as a block of its own and dropped when no
  // certificate comes out.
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
  // The first two hold no BEGIN at all and the third has two blocks that fail; the three meet in
  // the same empty result and message.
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

// A FIFO without a writer would block for ever, a device never ends, a huge
// sparse file costs seconds: each fails at once, unread.
TEST(ReadCAFile, OnlyARegularFileOfBoundedSize) {
  testutil::TempDir dir;
  const std::string fifo = dir.path() + "/fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir.write("sparse.pem", "");
  // Growing the file by truncate writes no data, yet its size is 4194305, one byte past the limit.
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kMaxCAFile) + 1), 0);
  struct Case {
    const char* name;
    std::string path, want;
  } cases[] = {
      {"a FIFO", fifo, "read CA file x: read " + fifo + ": not a regular file"},
      {"a device", "/dev/zero", "read CA file x: read /dev/zero: not a regular file"},
      {"a folder", dir.path(), "read CA file x: read " + dir.path() + ": is a directory"},
      {"a file past the limit", sparse, "read CA file x: read " + sparse + ": larger than 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pem = ReadCAFile("x", c.path);
    ASSERT_FALSE(pem.ok());
    EXPECT_EQ(pem.error().message(), c.want);
  }
  testutil::TestCA ca;
  const std::string atLimit = dir.write("limit.pem", ca.caPem());
  // Pads the certificate with zero bytes to exactly 4194304; they come after its END line, so it
  // still parses.
  ASSERT_EQ(::truncate(atLimit.c_str(), static_cast<off_t>(kMaxCAFile)), 0);
  EXPECT_TRUE(ReadCAFile("x", atLimit).ok()) << "the limit itself is allowed";
}

}  // namespace
}  // namespace tovra::net
