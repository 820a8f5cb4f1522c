/*
 * Exercises the fake HTTP, TLS and WebSocket server over real loopback sockets. A test scripts
 * replies with the expect calls, plays the client, then checks both the bytes that came back and
 * the requests the server recorded. The order of the expect calls is the order in which requests
 * must arrive. Handles such as StreamReply, HeldReply and WebSocket steer a reply from the test's
 * thread, so tests wait on them before asserting on what the server has seen. TlsConnection and
 * WsClient supply client sides that do not depend on the server's own code.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/testutil/fake/client.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/fake/tls.h"

namespace tovra::testutil {
namespace {

using namespace std::chrono_literals;

// A write to a connection the server has just cut must fail, not end the test binary.
const bool kIgnoreSigpipe = [] {
  // The setting holds for the whole process, so it covers the writes made inside SSL_write as well
  // as plain sends; a broken pipe then comes back as an error return.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The value, or the test stops with the error (gtest reports the exception).
template <class T>
T must(Result<T> result) {
  // gtest's ASSERT macros need a function returning void, so a helper that returns a value has to
  // leave by exception. The value is moved out because T may be move-only, as RawConnection is.
  if (!result.ok()) throw std::runtime_error(result.error().message());
  return std::move(result).value();
}

// Conn needs nothing but a send that returns Status, so RawConnection and TlsConnection both fit.
template <class Conn>
void mustSend(Conn& conn, std::string_view bytes) {
  Status sent = conn.send(bytes);
  if (!sent.ok()) throw std::runtime_error(sent.error().message());
}

// Keeps the messages in the order they were reported, so a test can compare the complete text,
// order and number of failures rather than search for substrings.
std::vector<std::string> failureMessages(const ::testing::TestPartResultArray& results) {
  std::vector<std::string> out;
  for (int i = 0; i < results.size(); ++i) {
    std::string message = results.GetTestPartResult(i).message();
    if (message.starts_with("Failed\n")) message.erase(0, 7);  // what ADD_FAILURE puts first
    out.push_back(message);
  }
  return out;
}

// A TLS client of the test's own, on OpenSSL alone, that trusts only a CA file.
class TlsConnection {
 public:
  // Every early return destroys conn, whose destructor releases whatever was set up so far; that
  // is why the members start out as -1 and null. The receive limit is set before the handshake, so
  // it bounds the handshake's reads too.
  static Result<std::unique_ptr<TlsConnection>> Open(int port, const std::string& caFile) {
    auto conn = std::unique_ptr<TlsConnection>(new TlsConnection());
    conn->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};  // a failing test must not hang on a read
    ::setsockopt(conn->fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(conn->fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
      return Error("connect failed");
    conn->ctx_ = SSL_CTX_new(TLS_client_method());
    // A client context does not verify by default: without this the handshake would succeed
    // whatever certificate the server showed.
    SSL_CTX_set_verify(conn->ctx_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(conn->ctx_, caFile.c_str(), nullptr) != 1) return Error("cannot load " + caFile);
    conn->ssl_ = SSL_new(conn->ctx_);
    // Checking the chain says nothing about whom the certificate was issued to. This adds the
    // address to the checks, and it must be set before SSL_connect, which runs them.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(conn->ssl_), "127.0.0.1");
    // SSL_set_fd leaves ownership of the descriptor with the caller, so the destructor still has
    // to close it after SSL_free.
    SSL_set_fd(conn->ssl_, conn->fd_);
    if (SSL_connect(conn->ssl_) != 1) {
      // The verification result gives the certificate's own reason, such as "self-signed
      // certificate", which a test below compares word for word.
      long verify = SSL_get_verify_result(conn->ssl_);
      return Error(std::string("handshake failed: ") + X509_verify_cert_error_string(verify));
    }
    return conn;
  }

  // Each check covers an Open that stopped before that resource existed. The session goes before
  // the descriptor it uses.
  ~TlsConnection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }

  Status send(std::string_view bytes) {
    // The socket blocks and partial writes are not enabled, so SSL_write either takes all the
    // bytes or fails; no loop is needed.
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
      return Error("TLS write failed");
    }
    return OkStatus();
  }

  // Ends the TLS session and half-closes the connection, as a client does at the end.
  void shutdownWrite() {
    // The closing TLS alert is itself a write, so it has to go out before the write side of the
    // socket is shut.
    SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
  }

  // Searches the whole buffer after each read, so a marker split between two reads is still found.
  // What follows the marker stays buffered for the next call.
  Result<std::string> readUntil(std::string_view marker) {
    for (;;) {
      if (auto at = buffer_.find(marker); at != std::string::npos) return take(at + marker.size());
      TOVRA_TRY(fill());
    }
  }

  // Returns without touching the socket when earlier reads already brought in enough bytes.
  Result<std::string> readExactly(std::size_t count) {
    while (buffer_.size() < count) TOVRA_TRY(fill());
    return take(count);
  }

 private:
  TlsConnection() = default;

  Status fill() {
    char chunk[4096];
    int got = SSL_read(ssl_, chunk, sizeof chunk);
    // A closed session, an error and the receive timeout all end here. The unread bytes are quoted
    // to show how far the answer got.
    if (got <= 0) return Error("TLS read ended after \"" + buffer_ + "\"");
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return OkStatus();
  }

  // Removes the returned bytes from the front, so consecutive reads continue where the last one
  // stopped.
  std::string take(std::size_t count) {
    std::string out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return out;
  }

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

// A minimal WebSocket client written from the protocol, so the server's side
// is checked against something other than the library it is built on.
template <class Conn>
class WsClient {
 public:
  // One frame as the client received it, with the length and flag bits already taken off.
  struct Frame {
    int opcode = -1;  // -1: no frame, the connection ended
    std::string payload;
    // A close payload starts with the code, high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000.
    // The bytes go through unsigned char because a signed 0xE8 would turn negative and spoil the
    // result. 0 stands for a payload too short to hold a code.
    std::uint16_t closeCode() const {
      return payload.size() < 2 ? 0
                                : static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) << 8 |
                                                             static_cast<unsigned char>(payload[1]));
    }
  };

  // Only a reference is kept, so conn must outlive the client and stay where it is. The test may
  // go on reading from conn directly; both draw on the same buffer.
  explicit WsClient(Conn& conn) : conn_(conn) {}

  // Sends the upgrade request and returns the answer's head; extra is a list of
  // "Name: value\r\n" lines.
  std::string handshake(const std::string& target, const std::string& extra = "") {
    // The key is fixed, so the accept header the server must compute from it is a constant that
    // tests can compare with.
    mustSend(conn_, "GET " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                        extra + "\r\n");
    // Stops right after the blank line; frames the server sent straight after its answer stay in
    // the connection's buffer for readFrame.
    return must(conn_.readUntil("\r\n\r\n"));
  }

  // Sends one complete, masked frame; the protocol requires masking from a client. Only the 7-bit
  // and 16-bit length forms are written, so payload must be at most 65535 bytes.
  void sendFrame(int opcode, const std::string& payload) {
    std::string frame;
    // The top bit marks the final fragment: a text frame starts with 0x81, a close frame with
    // 0x88.
    frame += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      // 126 announces a 16-bit length, high byte first. A payload of 300 bytes is written as 0xFE
      // 0x01 0x2C.
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    // The four mask bytes repeat over the payload. For "hello", 'h' (0x68) becomes 0x79 with
    // mask[0], and the fifth byte, 'o', uses mask[0] again.
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    mustSend(conn_, frame);
  }
  void sendText(const std::string& text) { sendFrame(0x1, text); }
  void sendClose(std::uint16_t code) {
    // The code travels high byte first: 1001 is sent as 0x03 0xE9. This is the reverse of
    // Frame::closeCode.
    sendFrame(0x8, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)});
  }

  // A connection that ends before a frame header gives an empty Frame with opcode -1, which tests
  // use to recognise a dropped connection. One that ends in the middle of a frame throws through
  // must instead.
  Frame readFrame() {
    auto head = conn_.readExactly(2);
    if (!head.ok()) return {};
    auto byte = [](const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); };
    Frame frame;
    frame.opcode = byte(*head, 0) & 0x0f;
    std::size_t length = byte(*head, 1) & 0x7f;
    // 126 means two more length bytes and 127 means eight. For 300 bytes they are 0x01 0x2C, and
    // the loop computes 1 << 8 | 44 = 300.
    if (length >= 126) {
      std::string extended = must(conn_.readExactly(length == 126 ? 2 : 8));
      length = 0;
      for (std::size_t i = 0; i < extended.size(); ++i) length = length << 8 | byte(extended, i);
    }
    frame.payload = length == 0 ? std::string() : must(conn_.readExactly(length));
    return frame;
  }

 private:
  Conn& conn_;
};

// RFC 6455's example key and its answer.
constexpr std::string_view kAcceptHeader = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Two requests share one connection and a third opens its own, so both the connection count and
// the number recorded in each request can be checked.
TEST(FakeServer, AnswersScriptedRepliesInOrderOnOneKeptConnection) {
  FakeServer server;
  EXPECT_TRUE(server.url().starts_with("http://127.0.0.1:"));
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  server.expect("POST", "/api/v1/environments").status(201).header("X-Trace", "t1").json(R"({"name":"demo"})");

  RawConnection conn = must(RawConnection::Open(server.url()));
  mustSend(conn, "GET /api/v1/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n");
  // The connection is kept open, so its end cannot mark the end of the answer; reading up to the
  // known body does, and leaves nothing over for the second answer.
  std::string first = must(conn.readUntil(R"({"email":"ana@example.com"})"));
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
  EXPECT_NE(first.find("Content-Type: application/json\r\n"), std::string::npos) << first;
  // The header name is in lower case on purpose; it is looked up as "Content-Type" below. The body
  // is 15 bytes long, as Content-Length says.
  mustSend(conn,
           "POST /api/v1/environments HTTP/1.1\r\nHost: x\r\ncontent-type: application/json\r\n"
           "Content-Length: 15\r\n\r\n{\"name\":\"demo\"}");
  std::string second = must(conn.readUntil(R"({"name":"demo"})"));
  EXPECT_TRUE(second.starts_with("HTTP/1.1 201 Created\r\n")) << second;
  EXPECT_NE(second.find("X-Trace: t1\r\n"), std::string::npos) << second;
  EXPECT_EQ(server.connections(), 1);

  std::vector<Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].describe(), "GET /api/v1/me");
  EXPECT_EQ(requests[0].headers.get("authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, R"({"name":"demo"})");
  EXPECT_EQ(requests[1].connection, 1);

  // A client that does not keep the connection makes a second one.
  server.expect("GET", "/api/v1/me").status(204);
  HttpResponse third = must(HttpRequest("GET", server.url() + "/api/v1/me"));
  EXPECT_EQ(third.status, 204);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().at(2).connection, 2);
}

TEST(FakeServer, AnswersExpectContinueAndReportsUnreadableRequests) {
  FakeServer server;
  server.expect("POST", "/upload").status(202);
  RawConnection conn = must(RawConnection::Open(server.port()));
  mustSend(conn, "POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The body is held back until the interim answer arrives. Comparing the whole text shows that
  // the final answer was not sent ahead of the body.
  EXPECT_EQ(must(conn.readUntil("\r\n\r\n")), "HTTP/1.1 100 Continue\r\n\r\n");
  mustSend(conn, "data");
  EXPECT_TRUE(must(conn.readUntil("\r\n\r\n")).starts_with("HTTP/1.1 202 Accepted\r\n"));
  EXPECT_EQ(server.requests().at(0).body, "data");

  // There is no request to match against the script here: the server must cut the connection and
  // keep the problem for verify.
  mustSend(conn, "NOT HTTP AT ALL\r\n\r\n");
  EXPECT_TRUE(conn.waitClosed());
  // The macro wants exactly one non-fatal failure, raised on this thread, that contains the text.
  // The parser's own wording after the colon is left open.
  EXPECT_NONFATAL_FAILURE(server.verify(), "fake server: unreadable request on connection 1: ");
}

TEST(FakeServer, MatchesPrefixesAndPredicates) {
  FakeServer server;
  // The prefix ends in "?", so the path must match in full while the query may be anything.
  server.expectPrefix("GET", "/api/v1/environments/team/demo/logs?").text("log\n");
  server.expectIf("a POST with JSON", [](const Request& r) {
    return r.method == "POST" && r.headers.get("content-type") == "application/json";
  });
  HttpResponse logs =
      must(HttpRequest("GET", server.url() + "/api/v1/environments/team/demo/logs?follow=false&tail=200"));
  EXPECT_EQ(logs.status, 200);
  EXPECT_EQ(logs.headers.get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(logs.body, "log\n");
  HttpResponse post =
      must(HttpRequest("POST", server.url() + "/anything", {{"Content-Type", "application/json"}}, "{}"));
  // No reply was described for this entry, so the default status, 200, is what arrives.
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(server.requests().at(1).query(), "");
  EXPECT_EQ(server.requests().at(0).path(), "/api/v1/environments/team/demo/logs");
  EXPECT_EQ(server.requests().at(0).query(), "follow=false&tail=200");
}

TEST(FakeServer, VerifyReportsUnexpectedRequestsAndUnusedReplies) {
  FakeServer server;
  server.expect("GET", "/api/v1/environments/team/demo");
  server.expect("DELETE", "/api/v1/environments/team/demo");

  // The target must match exactly, query included; a mismatch leaves the script where it was.
  HttpResponse wrong = must(HttpRequest("GET", server.url() + "/api/v1/environments/team/demo?x=1"));
  // A request that does not fit the script gets 599 and a body naming both sides of the mismatch,
  // so the client under test fails visibly too.
  EXPECT_EQ(wrong.status, 599);
  EXPECT_EQ(wrong.body,
            "tovra fake server: unexpected request GET /api/v1/environments/team/demo?x=1; "
            "the next scripted request is GET /api/v1/environments/team/demo\n");
  EXPECT_EQ(must(HttpRequest("GET", server.url() + "/api/v1/environments/team/demo")).status, 200);

  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // While the reporter lives, failures on this thread go into the array instead of failing the
    // test. The block ends before the check below, which must report normally.
    server.verify();
    server.verify();  // each problem is reported once
  }
  EXPECT_THAT(failureMessages(failures),
              ::testing::ElementsAre(
                  "fake server: unexpected request GET /api/v1/environments/team/demo?x=1; the next scripted "
                  "request is GET /api/v1/environments/team/demo",
                  "fake server: scripted request never arrived: DELETE /api/v1/environments/team/demo"));
  // The unexpected request is recorded along with the matched one.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(FakeServer, ReportsRequestsBeyondTheScriptAndUnusedRepliesAtDestruction) {
  {
    // verify reports the problem inside this block, so the destructor has to stay silent; a second
    // report would fail this test.
    FakeServer server;
    HttpResponse answer = must(HttpRequest("PUT", server.url() + "/api/v1/x", {}, "body"));
    EXPECT_EQ(answer.status, 599);
    EXPECT_NONFATAL_FAILURE(server.verify(), "unexpected request PUT /api/v1/x; nothing more was scripted");
    EXPECT_EQ(server.requests().at(0).body, "body");
  }
  // Nobody calls verify here: the server is destroyed at the end of the braces, and the failure
  // has to come from its destructor.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeServer server;
        server.expect("GET", "/api/v1/me");
      },
      "scripted request never arrived: GET /api/v1/me");
}

TEST(FakeServer, ServesTlsWithTheTestAuthority) {
  TestCA ca;
  FakeServer server(ca);
  EXPECT_TRUE(server.url().starts_with("https://127.0.0.1:"));
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");

  auto conn = TlsConnection::Open(server.port(), ca.caFile());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  Status sent = (*conn)->send("GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(sent.ok());
  std::string head = must((*conn)->readUntil("\r\n\r\n"));
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  // The JSON is 27 bytes long. The server keeps the connection open, so the client has to ask for
  // an exact count.
  EXPECT_EQ(must((*conn)->readExactly(27)), R"({"email":"ana@example.com"})");
  EXPECT_EQ(server.handshakeFailures(), 0);
}

TEST(FakeServer, ACertificateNoCAFileVouchesForIsRefused) {
  TestCA ca;
  FakeServer server(ca.untrusted());
  auto conn = TlsConnection::Open(server.port(), ca.caFile());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "handshake failed: self-signed certificate");
  // The client gives up first and the server notices on its own side a moment later, so the test
  // waits for the count rather than reading it at once.
  EXPECT_TRUE(server.waitForHandshakeFailures(1));
  EXPECT_TRUE(server.requests().empty());
}

TEST(TestCA, WritesAnAuthorityFileAndAGarbageFile) {
  TestCA ca;
  auto readCerts = [](const std::string& path) {
    std::vector<X509*> certs;
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) return certs;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(cert);
    BIO_free(bio);
    // The loop ends when the reader finds no further certificate, which leaves an entry in
    // OpenSSL's error queue. It is cleared so that later calls on this thread do not mistake it
    // for their own.
    ERR_clear_error();
    return certs;
  };
  // The returned certificates belong to the caller, hence the X509_free below.
  std::vector<X509*> authority = readCerts(ca.caFile());
  ASSERT_EQ(authority.size(), 1u);
  EXPECT_EQ(X509_check_ca(authority[0]), 1);
  X509_free(authority[0]);
  EXPECT_TRUE(readCerts(ca.garbageFile()).empty());

  BIO* bio = BIO_new_mem_buf(ca.server().certPem.data(), static_cast<int>(ca.server().certPem.size()));
  X509* server = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(server, nullptr);
  // These checks return 1 for a match, 0 for none and a negative number for an error, so each
  // result is compared exactly; a bare truth test would take an error for a match.
  EXPECT_EQ(X509_check_ip_asc(server, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(server, "::1", 0), 1);
  EXPECT_EQ(X509_check_host(server, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_host(server, "example.com", 0, 0, nullptr), 0);
  X509_free(server);
}

TEST(FakeServer, StreamsEachChunkWhenTheTestWritesIt) {
  FakeServer server;
  StreamReply logs = server.expect("GET", "/api/v1/environments/team/demo/logs?follow=true").stream();
  server.expect("GET", "/api/v1/me").json("{}");

  RawConnection conn = must(RawConnection::Open(server.port()));
  mustSend(conn, "GET /api/v1/environments/team/demo/logs?follow=true HTTP/1.1\r\nHost: x\r\n\r\n");
  // Headers go out as soon as the request is matched, before any chunk exists, so the head can be
  // read first.
  ASSERT_TRUE(logs.waitStarted());
  std::string head = must(conn.readUntil("\r\n\r\n"));
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << head;

  logs.write("line 1\n");
  EXPECT_EQ(must(conn.readUntil("line 1\n")), "7\r\nline 1\n");
  logs.write("line 2\n");
  logs.write("");  // nothing to send; must not end the body early
  EXPECT_EQ(must(conn.readUntil("line 2\n")), "\r\n7\r\nline 2\n");
  logs.end();
  EXPECT_EQ(must(conn.readUntil("0\r\n\r\n")), "\r\n0\r\n\r\n");

  // The connection stays usable after a finished stream.
  mustSend(conn, "GET /api/v1/me HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(must(conn.readUntil("{}")).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(server.connections(), 1);
}

TEST(FakeServer, StreamedBodiesArriveDecodedAndAbortsCutTheConnection) {
  FakeServer server;
  // The chunks and the end are given before any client has connected, so the handle has to keep
  // them until the request arrives.
  StreamReply whole = server.expect("GET", "/whole").stream();
  whole.write("a\n");
  whole.write("b\n");
  whole.end();
  HttpResponse answer = must(HttpRequest("GET", server.url() + "/whole"));
  EXPECT_EQ(answer.body, "a\nb\n");

  StreamReply cut = server.expect("GET", "/cut").stream();
  RawConnection conn = must(RawConnection::Open(server.port()));
  mustSend(conn, "GET /cut HTTP/1.1\r\nHost: x\r\n\r\n");
  // Takes the head out of the buffer, so the last comparison sees the body alone.
  must(conn.readUntil("\r\n\r\n"));
  cut.write("partial\n");
  cut.abort();
  ASSERT_TRUE(conn.waitClosed());
  // The chunk written before the abort arrives whole, 8 bytes with its framing, but no zero-length
  // chunk follows; that is how a client tells a cut body from a finished one. waitClosed kept
  // these bytes readable.
  EXPECT_EQ(must(conn.readToClose()), "8\r\npartial\n\r\n");
}

TEST(FakeServer, HoldsAReplyUntilReleased) {
  FakeServer server;
  HeldReply held = server.expect("GET", "/api/v1/me").json(R"({"email":"a@b"})").hold();
  // HttpRequest blocks until the answer is complete, so it needs a thread of its own while this
  // one holds and releases the reply.
  auto answer = std::async(std::launch::async, [&] { return HttpRequest("GET", server.url() + "/api/v1/me"); });
  ASSERT_TRUE(held.waitArrived());
  // A zero wait only looks at the state. It is meaningful because waitArrived has shown that the
  // server already has the request.
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
  held.release();
  HttpResponse response = must(answer.get());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"email":"a@b"})");
}

TEST(FakeServer, TellsWhenTheClientGivesUpOnAHeldReply) {
  FakeServer server;
  HeldReply held = server.expect("GET", "/slow").hold();
  {
    RawConnection conn = must(RawConnection::Open(server.port()));
    mustSend(conn, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(held.waitArrived());
    // With a zero limit this is a plain query: the client is still connected. Leaving the block
    // destroys conn, which closes the connection.
    EXPECT_FALSE(held.waitClientGone(0s));
  }
  EXPECT_TRUE(held.waitClientGone());
}

TEST(FakeServer, DelaysDisconnectsAndStopsWithHeldReplies) {
  FakeServer server;
  server.expect("GET", "/slow").delay(5ms).text("late");
  server.expect("GET", "/gone").disconnect();
  HeldReply never = server.expect("GET", "/never").hold();

  // The clock starts before the request, so the time measured includes the full delay. Only a
  // lower bound is checked, as a busy machine may take longer.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(must(HttpRequest("GET", server.url() + "/slow")).body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);

  auto gone = HttpRequest("GET", server.url() + "/gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().message().find("closed by the peer"), std::string::npos) << gone.error().message();

  // Stopping ends a reply that was never released instead of waiting for it.
  auto answer = std::async(std::launch::async, [&] { return HttpRequest("GET", server.url() + "/never"); });
  ASSERT_TRUE(never.waitArrived());
  // The request is known to be held by now, so stop really meets an unreleased reply; the waiting
  // client gets an error, not an answer.
  server.stop();
  EXPECT_FALSE(answer.get().ok());
  EXPECT_FALSE(HttpRequest("GET", server.url() + "/after").ok());
}

TEST(FakeServer, WebSocketSendsReceivesAndCloses) {
  FakeServer server;
  const std::string target = "/api/v1/environments/team/demo/terminal?service=web&pod=&container=";
  WebSocket ws = server.expectWebSocket(target);
  // Scripted before the client connects; the message must go out once the upgrade is done.
  ws.send("welcome\r\n");

  RawConnection conn = must(RawConnection::Open(server.port()));
  WsClient client(conn);
  // The client offers compression so that the test can see the server leave it out of its answer;
  // WsClient reads plain frames only.
  std::string head =
      client.handshake(target, "Authorization: Bearer tok\r\nSec-WebSocket-Extensions: permessage-deflate\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
  EXPECT_NE(head.find(kAcceptHeader), std::string::npos) << head;
  EXPECT_EQ(head.find("Sec-WebSocket-Extensions"), std::string::npos) << "compression must be declined: " << head;
  ASSERT_TRUE(ws.waitOpen());

  auto frame = client.readFrame();
  EXPECT_EQ(frame.opcode, 0x1);
  EXPECT_EQ(frame.payload, "welcome\r\n");

  client.sendText(R"({"type":"input","data":"ls\r"})");
  // The explicit length matters: built from the literal alone, the string would stop at the
  // leading zero byte and be empty.
  client.sendFrame(0x2, std::string("\x00\xff", 2));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ws.next(), (WsMessage{false, R"({"type":"input","data":"ls\r"})"}));
  EXPECT_EQ(ws.next(), (WsMessage{true, std::string("\x00\xff", 2)}));

  ws.sendBinary(std::string(300, 'x'));  // long enough for the 16-bit length form
  frame = client.readFrame();
  EXPECT_EQ(frame.opcode, 0x2);
  EXPECT_EQ(frame.payload, std::string(300, 'x'));

  ws.close(1000, "bye");
  frame = client.readFrame();
  EXPECT_EQ(frame.opcode, 0x8);
  EXPECT_EQ(frame.closeCode(), 1000);
  // The reason text follows the two bytes of the close code.
  EXPECT_EQ(frame.payload.substr(2), "bye");
  // Answering the server's close frame completes the closing handshake, and this is the code that
  // clientCloseCode reports.
  client.sendClose(1000);
  conn.shutdownWrite();
  EXPECT_TRUE(ws.waitClosed());
  EXPECT_EQ(ws.clientCloseCode(), 1000);
  EXPECT_TRUE(conn.waitClosed());

  Request upgrade = server.requests().at(0);
  EXPECT_EQ(upgrade.describe(), "GET " + target);
  EXPECT_EQ(upgrade.headers.get("authorization"), "Bearer tok");
  EXPECT_EQ(upgrade.headers.get("sec-websocket-extensions"), "permessage-deflate");
  EXPECT_FALSE(upgrade.headers.has("Sec-WebSocket-Protocol"));
  // Close frames are not counted as messages, and next does not take messages out of this list.
  EXPECT_EQ(ws.messages().size(), 2u);
}

TEST(FakeServer, WebSocketScriptEndings) {
  struct Case {
    const char* name;
    std::function<void(WebSocket&)> script;
    int opcode;  // of the last frame the client sees; -1 for none
    std::uint16_t code;
  };
  // The dropped case expects code 0 because readFrame then returns an empty payload, for which
  // closeCode gives 0.
  const Case cases[] = {
      {"normal closure", [](WebSocket& ws) { ws.close(1000); }, 0x8, 1000},
      {"internal error", [](WebSocket& ws) { ws.close(1011, "boom"); }, 0x8, 1011},
      {"application code", [](WebSocket& ws) { ws.close(4001); }, 0x8, 4001},
      {"dropped", [](WebSocket& ws) { ws.drop(); }, -1, 0},
  };
  for (const Case& c : cases) {
    // Declared before the server, so it is destroyed after it; a failure reported by the server's
    // destructor still carries the case name.
    SCOPED_TRACE(c.name);
    FakeServer server;
    WebSocket ws = server.expectWebSocket("/t");
    // The script waits for the client before it answers and ends.
    ws.receive().send("got it");
    c.script(ws);
    RawConnection conn = must(RawConnection::Open(server.port()));
    WsClient client(conn);
    client.handshake("/t");
    client.sendText("hello");
    auto reply = client.readFrame();
    EXPECT_EQ(reply.payload, "got it");
    auto last = client.readFrame();
    EXPECT_EQ(last.opcode, c.opcode);
    EXPECT_EQ(last.closeCode(), c.code);
    // Only a close frame calls for an answer; after a drop there is nobody left to send one to.
    if (c.opcode == 0x8) client.sendClose(c.code);
    conn.shutdownWrite();
    EXPECT_TRUE(ws.waitClosed());
    EXPECT_TRUE(conn.waitClosed());
  }
}

TEST(FakeServer, WebSocketClosedByTheClient) {
  FakeServer server;
  WebSocket ws = server.expectWebSocket("/t");
  RawConnection conn = must(RawConnection::Open(server.port()));
  WsClient client(conn);
  client.handshake("/t");
  client.sendClose(1001);
  // The script has no steps, so this frame is the server's own reply to the close, repeating the
  // client's code.
  auto echo = client.readFrame();
  EXPECT_EQ(echo.opcode, 0x8);
  EXPECT_EQ(echo.closeCode(), 1001);
  conn.shutdownWrite();
  EXPECT_TRUE(ws.waitClosed());
  EXPECT_EQ(ws.clientCloseCode(), 1001);
  // Once the connection is closed with no message received, next gives nullopt.
  EXPECT_EQ(ws.next(), std::nullopt);
}

TEST(FakeServer, WebSocketReceiveStepReportsASilentClient) {
  FakeServer server;
  WebSocket ws = server.expectWebSocket("/t");
  // The client never sends a message, so the step runs out after 1 ms. The script still goes on to
  // its send, and the silence is left for verify to report.
  ws.receive(1ms).send("after the wait");
  RawConnection conn = must(RawConnection::Open(server.port()));
  WsClient client(conn);
  client.handshake("/t");
  EXPECT_EQ(client.readFrame().payload, "after the wait");
  EXPECT_NONFATAL_FAILURE(server.verify(), "WebSocket /t: no message from the client within 1 ms");
}

TEST(FakeServer, WebSocketUpgradeRefused) {
  FakeServer server;
  WebSocket ws = server.expectWebSocket("/t").refuse(403, R"({"code":"tovra.api.forbidden"})");
  RawConnection conn = must(RawConnection::Open(server.port()));
  WsClient client(conn);
  std::string head = client.handshake("/t", "Authorization: Bearer tok\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 403 Forbidden\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos) << head;
  // A refusal is an ordinary HTTP answer after which the server closes, so the rest of the stream
  // is exactly the body.
  EXPECT_EQ(must(conn.readToClose()), R"({"code":"tovra.api.forbidden"})");
  EXPECT_TRUE(ws.waitClosed());
  // The endpoint is finished without ever having opened, so waitOpen reports false.
  EXPECT_FALSE(ws.waitOpen());
  EXPECT_EQ(server.requests().at(0).headers.get("Authorization"), "Bearer tok");
}

TEST(FakeServer, PlainRequestToAWebSocketEndpointIsUnexpected) {
  FakeServer server;
  server.expectWebSocket("/t");
  // Method and path fit the entry but the upgrade headers are missing. The entry stays unused,
  // which is why verify reports two problems.
  EXPECT_EQ(must(HttpRequest("GET", server.url() + "/t")).status, 599);
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    server.verify();
  }
  EXPECT_THAT(failureMessages(failures),
              ::testing::ElementsAre(
                  "fake server: unexpected request GET /t; the next scripted request is WebSocket upgrade GET /t",
                  "fake server: scripted request never arrived: WebSocket upgrade GET /t"));
}

TEST(FakeServer, WebSocketOverTls) {
  TestCA ca;
  FakeServer server(ca);
  WebSocket ws = server.expectWebSocket("/t");
  auto conn = TlsConnection::Open(server.port(), ca.caFile());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // WsClient only needs send, readUntil and readExactly, so the same client runs over TLS
  // unchanged.
  WsClient client(**conn);
  EXPECT_NE(client.handshake("/t").find(kAcceptHeader), std::string::npos);
  client.sendText("ping");
  EXPECT_EQ(ws.next(), (WsMessage{false, "ping"}));
  ws.send("pong").close(1000);
  EXPECT_EQ(client.readFrame().payload, "pong");
  EXPECT_EQ(client.readFrame().closeCode(), 1000);
  client.sendClose(1000);
  (*conn)->shutdownWrite();
  EXPECT_TRUE(ws.waitClosed());
}

TEST(HttpRequest, RefusesAddressesOtherThanLoopback) {
  // One rule per entry: a scheme other than http, a foreign host, a loopback name instead of the
  // address, and a missing port.
  const char* urls[] = {"https://127.0.0.1:1/x", "http://example.com/", "http://localhost:80/", "http://127.0.0.1/"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    auto answer = HttpRequest("GET", url);
    ASSERT_FALSE(answer.ok());
  }
  EXPECT_FALSE(RawConnection::Open("10.0.0.1:80").ok());
}

TEST(RawConnection, SendsPartialRequestsAsTheTestWrites) {
  FakeServer server;
  server.expect("POST", "/callback").status(403).text("this sign-in did not come from the tovra CLI session\n");
  RawConnection conn = must(RawConnection::Open(server.url() + "/callback"));
  // The first cut falls inside a header name. The second piece ends the head and brings 3 of the 7
  // body bytes, so no request may be recorded until "te=1" completes it.
  mustSend(conn, "POST /callback HTTP/1.1\r\nHost: x\r\nContent-Le");
  mustSend(conn, "ngth: 7\r\n\r\nsta");
  EXPECT_TRUE(server.requests().empty());
  mustSend(conn, "te=1");
  // Only the sending side is closed; the server must still be able to answer.
  conn.shutdownWrite();
  std::string answer = must(conn.readUntil("session\n"));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
  EXPECT_EQ(server.requests().at(0).body, "state=1");
}

}  // namespace
}  // namespace tovra::testutil
