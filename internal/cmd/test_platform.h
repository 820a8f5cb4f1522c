// Test helpers of the commands that talk to the platform: a world signed in to
// a fake platform server, output streams that fail or that another thread can
// watch, and a context for runs that need such streams.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/cmd/context.h"
#include "internal/sys/env.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"

namespace tovra::cmd::fixture {

// A world signed in to a fake server. run() adds the workspace team and the
// application shop; world.run() adds nothing.
struct Platform {
  testutil::FakeServer server;
  testutil::World world;
  Platform() {
    world.env["TOVRA_TOKEN"] = "tok";
    world.env["TOVRA_SERVER"] = server.url();
  }
  testutil::RunResult run(std::vector<std::string> args) {
    args.insert(args.end(), {"-w", "team", "-a", "shop"});
    return world.run(args);
  }
};

// One answer to a listing request, and what the command prints for it.
struct ListingCase {
  std::string name, reply;
  bool json;
  int status;
  std::string out, err;
};

// Runs args, with --json where the case asks, against each case's answer to GET target.
inline void expectListing(const std::string& target, const std::vector<std::string>& args,
                          const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect("GET", target).json(c.reply);
    std::vector<std::string> line = args;
    if (c.json) line.push_back("--json");
    auto r = p.run(line);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A context like the world's, with the given streams.
inline Context contextFor(const testutil::World& world, std::istream& in, std::ostream& out, std::ostream& err) {
  Context ctx;
  ctx.in = &in;
  ctx.out = &out;
  ctx.err = &err;
  ctx.getenv = sys::MapEnv(world.env);
  ctx.workdir = world.workdir;
  auto now = world.now;
  ctx.now = [now] { return now; };
  ctx.sleep = [](std::chrono::milliseconds) {};
  ctx.requestTimeout = world.requestTimeout;
  ctx.watchSignals = [hub = world.signals](const std::vector<int>& watched) { return hub->watch(watched); };
  return ctx;
}

// Output that refuses every write, leaving errno as a failed write(2) would.
class RefusingBuf : public std::streambuf {
 public:
  explicit RefusingBuf(int error) : error_(error) {}

 protected:
  int_type overflow(int_type) override {
    errno = error_;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = error_;
    return 0;
  }

 private:
  int error_;
};

// Output that takes the first limit bytes, then refuses like RefusingBuf.
class ClosingBuf : public std::streambuf {
 public:
  ClosingBuf(size_t limit, int error) : limit_(limit), error_(error) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    size_t room = limit_ - taken.size();
    size_t take = std::min(room, static_cast<size_t>(n));
    taken.append(s, take);
    if (take < static_cast<size_t>(n)) errno = error_;
    return static_cast<std::streamsize>(take);
  }

 private:
  size_t limit_;
  int error_;
};

// Input whose every read fails.
class FailingInBuf : public std::streambuf {
 protected:
  int_type underflow() override { throw std::runtime_error("input/output error"); }
};

// Output that another thread can watch: text becomes visible only when the
// writer flushes it (or fills the buffer), so a test that waits for a line
// also proves the writer did not hold it back.
class WatchedBuf : public std::streambuf {
 public:
  WatchedBuf() { setp(buffer_, buffer_ + sizeof buffer_); }

  // Whether the flushed text contains text within the library's wait limit.
  bool waitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testutil::kWaitLimit, [&] { return shown_.find(text) != std::string::npos; });
  }
  std::string shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 protected:
  int_type overflow(int_type c) override {
    publish();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    publish();
    return 0;
  }

 private:
  void publish() {
    {
      std::lock_guard lock(mutex_);
      shown_.append(pbase(), static_cast<size_t>(pptr() - pbase()));
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    changed_.notify_all();
  }

  char buffer_[4096];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string shown_;
};

}  // namespace tovra::cmd::fixture
