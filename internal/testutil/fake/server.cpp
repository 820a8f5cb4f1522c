// The only translation unit of the fake server that sees Boost.Beast.
//
// Threads: one accepts connections; each accepted connection gets a thread of
// its own that reads requests and writes replies synchronously, so held and
// streamed replies simply wait there. After a WebSocket upgrade the
// connection's thread runs the session asynchronously on an io_context of its
// own, so the script and the test can send while a read is pending. One mutex
// and one condition variable (in Core) guard all shared state; every change
// notifies, and every wait rechecks its condition.
#include "internal/testutil/fake/server.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Asio's reactor trips -Wnull-dereference once inlined; the code is not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tovra::testutil {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace fake_detail {

// Shared by a StreamReply, which fills it, and writeStream(), which drains it on the connection's
// thread; Core::mu guards it. `started` is set once the response header has been written.
// `aborted` takes precedence over `ended` when both are set.
struct StreamState {
  std::deque<std::string> chunks;
  bool started = false;
  bool ended = false;
  bool aborted = false;
};

// Links a HeldReply to the connection thread waiting in serveHttp(): the thread sets `arrived` and
// `clientGone`, the test sets `released`. Core::mu guards all three.
struct HoldState {
  bool arrived = false;
  bool released = false;
  bool clientGone = false;  // the client closed the connection while held
};

enum class StepKind { kSend, kSendBinary, kReceive, kClose, kDrop, kSendRaw, kCloseAbruptly };

// One action of a WebSocket script. `code` matters to the two close kinds and `within` to
// kReceive; the other kinds leave them at zero.
struct Step {
  StepKind kind = StepKind::kSend;
  std::string data;  // message, or close reason
  std::uint16_t code = 0;
  std::chrono::milliseconds within{0};
};

// Shared by the test's WebSocket handle, the Expectation and the running session, under Core::mu.
// `open` stays true after the session ends, whereas a refused or failed upgrade sets `closed`
// without ever setting `open`.
struct WsState {
  std::string target;
  std::deque<Step> steps;  // not yet run; the session pops the front
  std::vector<WsMessage> received;
  std::size_t nextIndex = 0;  // cursor of WebSocket::next
  bool open = false;
  bool closed = false;
  std::optional<std::uint16_t> clientCloseCode;
  int refuseStatus = 0;
  std::string refuseBody;
  std::string refuseType;
  // Set while a session runs: makes it look at its steps again.
  std::function<void()> wake;
};

enum class ReplyKind { kFull, kHold, kStream, kDisconnect, kRaw };

// serveHttp() copies the plan when the request arrives. `stream` and `hold` are shared pointers so
// that the copy and the test's handle still refer to the same state; each is set only for its own
// kind.
struct ReplyPlan {
  int status = 200;
  Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  ReplyKind kind = ReplyKind::kFull;
  std::shared_ptr<StreamState> stream;
  std::shared_ptr<HoldState> hold;
};

struct Expectation {
  std::string description;
  std::function<bool(const Request&)> match;
  std::shared_ptr<WsState> ws;  // set for a WebSocket upgrade
  ReplyPlan reply;
  // `used` is set by take() when a request claims this entry; `reported` keeps verify() from
  // naming the same missing request twice.
  bool used = false;
  bool reported = false;
};

// What stop() needs to interrupt a connection: the descriptor ends blocking socket calls, and the
// io_context ends a WebSocket session's run().
struct LiveConnection {
  int watchFd = -1;  // a duplicate, so stop() can shut the socket down from any thread
  std::shared_ptr<net::io_context> ioc;
};

struct Core {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  std::vector<std::shared_ptr<Expectation>> script;
  // Index in `script` of the one entry the next request is compared with; it moves on only when
  // that entry matches.
  std::size_t next = 0;
  std::vector<Request> requests;
  std::vector<std::string> failures;
  // How many entries of `failures` verify() has already passed to GoogleTest.
  std::size_t failuresReported = 0;
  int connections = 0;
  int handshakeFailures = 0;
  std::map<int, LiveConnection> live;

  // `pred` runs with mu held, so it must read the state directly and not call anything that locks
  // mu. The result is the predicate's value at the end, so a condition that holds just at the
  // deadline still counts.
  template <class Pred>
  bool waitFor(std::chrono::milliseconds within, Pred pred) const {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, within, pred);
  }

  void fail(std::string message) {
    std::lock_guard lock(mu);
    failures.push_back(std::move(message));
    cv.notify_all();
  }

  // Records the request and hands out the next scripted reply if it matches;
  // otherwise records the failure and says why in `why`.
  std::shared_ptr<Expectation> take(const Request& request, bool upgrade, std::string& why) {
    std::lock_guard lock(mu);
    requests.push_back(request);
    // Waiters can go on only after mu is released, so they also see the match or failure recorded
    // below.
    cv.notify_all();
    if (next < script.size()) {
      const auto& exp = script[next];
      // A plain expectation may also match an upgrade request, which then gets its ordinary HTTP
      // reply; a WebSocket expectation needs an upgrade. On a mismatch `next` stays put: with GET
      // /a and GET /b scripted, an early GET /b fails, but a following GET /a still matches the
      // first entry. `match` runs with mu held.
      if ((exp->ws == nullptr || upgrade) && exp->match(request)) {
        ++next;
        exp->used = true;
        return exp;
      }
      why = "unexpected request " + request.describe() + "; the next scripted request is " + exp->description;
    } else {
      why = "unexpected request " + request.describe() + "; nothing more was scripted";
    }
    failures.push_back("fake server: " + why);
    return nullptr;
  }
};

}  // namespace fake_detail

using fake_detail::Core;
using fake_detail::Expectation;
using fake_detail::ReplyKind;
using fake_detail::ReplyPlan;
using fake_detail::StepKind;
using fake_detail::WsState;

namespace {

// 67,108,864 bytes. Beast's own default for request bodies is 1 MB, which would make larger
// uploads fail as unreadable requests.
constexpr std::uint64_t kBodyLimit = 64 * 1024 * 1024;
using StringRequest = http::request<http::string_body>;

// One accepted connection; unregisters itself when its thread is done.
struct Connection {
  std::shared_ptr<Core> core;
  int id = 0;
  std::shared_ptr<net::io_context> ioc;

  // The duplicate keeps the TCP connection up after the stream has closed its own descriptor, so
  // closing it here completes the close. Closing and erasing happen under the lock that stop()
  // holds while it walks `live`; otherwise stop() could shut down a descriptor number that had
  // already been reused.
  ~Connection() {
    std::lock_guard lock(core->mu);
    if (auto it = core->live.find(id); it != core->live.end()) {
      ::close(it->second.watchFd);
      core->live.erase(it);
    }
  }
};

Request record(const StringRequest& req, int connection) {
  Request out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  // Fields are copied one by one, so a header sent several times keeps each of its values.
  for (const auto& field : req) out.headers.add(std::string(field.name_string()), std::string(field.value()));
  out.body = req.body();
  out.connection = connection;
  return out;
}

// Writes a complete reply; returns whether the connection stays open.
template <class Stream>
bool writeFull(Stream& stream, const StringRequest& req, int status, const Headers& headers, std::string body) {
  http::response<http::string_body> res;
  res.version(req.version());
  res.result(static_cast<unsigned>(status));
  // 599 is not a registered status, so Beast has no reason phrase for it.
  if (status == 599) res.reason("Unexpected Request");
  // insert() keeps repeated names, such as several Set-Cookie headers, where set() would leave
  // only the last.
  for (const auto& [name, value] : headers.fields()) res.insert(name, value);
  // These statuses carry no body, and prepare_payload() throws if they are given one, so a
  // scripted body is dropped.
  bool bodyless = (status >= 100 && status < 200) || status == 204 || status == 304;
  if (!bodyless) res.body() = std::move(body);
  // Without a scripted Connection header the reply follows the client's wish. With "Connection:
  // close" scripted, res.keep_alive() below is false and serveHttp() ends the connection.
  if (!headers.has("Connection")) res.keep_alive(req.keep_alive());
  // Sets Content-Length from the actual body, so this has to come after the body is in place.
  res.prepare_payload();
  beast::error_code ec;
  http::write(stream, res, ec);
  return !ec && res.keep_alive();
}

// Sends the status and headers, then each chunk the test releases.
template <class Stream>
bool writeStream(Connection& conn, Stream& stream, const StringRequest& req, const ReplyPlan& plan) {
  http::response<http::empty_body> res;
  res.version(req.version());
  res.result(static_cast<unsigned>(plan.status));
  for (const auto& [name, value] : plan.headers.fields()) res.insert(name, value);
  if (!plan.headers.has("Content-Type")) res.set(http::field::content_type, "text/plain; charset=utf-8");
  if (!plan.headers.has("Connection")) res.keep_alive(req.keep_alive());
  res.chunked(true);
  http::response_serializer<http::empty_body> serializer{res};
  beast::error_code ec;
  // The header goes out on its own, so the client sees the status before the test has released any
  // chunk.
  http::write_header(stream, serializer, ec);
  if (ec) return false;
  Core& core = *conn.core;
  auto& state = *plan.stream;
  {
    std::lock_guard lock(core.mu);
    // Set only after the header was written; if that write failed, waitStarted() runs into its
    // timeout.
    state.started = true;
    core.cv.notify_all();
  }
  for (;;) {
    std::deque<std::string> chunks;
    bool ended = false, aborted = false;
    {
      std::unique_lock lock(core.mu);
      core.cv.wait(lock, [&] { return !state.chunks.empty() || state.ended || state.aborted || core.stopping; });
      if (core.stopping) return false;
      // Chunks and flags are taken under one lock, so chunks queued before end() or abort() are
      // sent before it takes effect. With write("a"), write("b") and end() all done before this
      // thread wakes, one pass sends both chunks and then the last-chunk marker. The writes happen
      // outside the lock, so a slow client does not block the test.
      chunks.swap(state.chunks);
      ended = state.ended;
      aborted = state.aborted;
    }
    for (const auto& chunk : chunks) {
      if (chunk.empty()) continue;  // an empty chunk would end the body
      net::write(stream, http::make_chunk(net::buffer(chunk)), ec);
      if (ec) return false;
    }
    // Returning without the last-chunk marker closes the connection in the middle of the body,
    // which the client sees as a truncated reply.
    if (aborted) return false;
    if (ended) {
      net::write(stream, http::make_chunk_last(), ec);
      return !ec && res.keep_alive();
    }
  }
}

// Runs the WebSocket script and collects the client's messages. Everything
// here runs on the connection's io_context thread.
template <class WsStream>
class WsSession {
 public:
  WsSession(Connection& conn, WsStream& ws, std::shared_ptr<WsState> state)
      : conn_(conn), ws_(ws), state_(std::move(state)), timer_(*conn.ioc), hang_(*conn.ioc) {}

  void run() {
    {
      std::lock_guard lock(conn_.core->mu);
      state_->open = true;
      auto ioc = conn_.ioc;
      // The pump() call is posted, so it runs on the session's thread whichever thread calls wake.
      // The captured `ioc` keeps the context alive for a caller that copied wake just before the
      // session ended; its handler then stays unrun, because run() has returned, and `this` is not
      // touched.
      state_->wake = [ioc, this] { net::post(*ioc, [this] { pump(); }); };
      conn_.core->cv.notify_all();
    }
    read();
    // Steps scripted before the upgrade were queued while wake was empty, so this first call has
    // to pick them up.
    pump();
    // Returns when no read, write or timer is pending, or when stop() stops the context. The
    // handlers must therefore let go of all of these for the session to end.
    conn_.ioc->run();
    std::lock_guard lock(conn_.core->mu);
    // Cleared under the lock, so addStep() no longer finds a way into this session once it is
    // about to be destroyed. It also drops the reference to the io_context.
    state_->wake = nullptr;
    state_->closed = true;
    conn_.core->cv.notify_all();
  }

 private:
  // Keeps one read pending by starting the next from its own handler. A failed read is not
  // repeated, which is what finally lets run() return.
  void read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        gone_ = true;
        armed_ = false;
        // A receive step may still be waiting. Left alone, its timer would hold run() open and
        // then report a missing message from a client that has gone.
        timer_.cancel();
        // The client closed with a close frame; a connection that just broke gives another error
        // and leaves clientCloseCode empty.
        if (ec == websocket::error::closed) recordClientClose();
        return;
      }
      WsMessage message{!ws_.got_text(), beast::buffers_to_string(buffer_.data())};
      buffer_.consume(buffer_.size());
      {
        std::lock_guard lock(conn_.core->mu);
        state_->received.push_back(std::move(message));
        conn_.core->cv.notify_all();
      }
      // The message may satisfy the receive step at the front of the script.
      pump();
      read();
    });
  }

  void recordClientClose() {
    std::lock_guard lock(conn_.core->mu);
    state_->clientCloseCode = ws_.reason().code;
    conn_.core->cv.notify_all();
  }

  // Call only for the step pump() is running. The test only appends and the session alone removes,
  // so the front is still that step, even after a long write.
  void popStep() {
    std::lock_guard lock(conn_.core->mu);
    state_->steps.pop_front();
  }

  // Runs the step at the front, and is called again whenever something could let the script go on:
  // a new step, a message, a finished write or a timeout. The three flags make extra calls
  // harmless. The step is copied and, as a rule, leaves the queue only when its operation
  // completes.
  void pump() {
    if (busy_ || gone_ || done_) return;
    fake_detail::Step step;
    std::size_t received = 0;
    {
      std::lock_guard lock(conn_.core->mu);
      if (state_->steps.empty()) return;
      step = state_->steps.front();
      received = state_->received.size();
    }
    switch (step.kind) {
      case StepKind::kSend:
      case StepKind::kSendBinary:
        busy_ = true;
        // async_write() does not own its data, so the bytes must stay in a member until the
        // handler runs; `step` is gone by then.
        out_ = std::move(step.data);
        // Chooses the frame type of the message about to be written: text for kSend, binary for
        // kSendBinary.
        ws_.text(step.kind == StepKind::kSend);
        ws_.async_write(net::buffer(out_), [this](beast::error_code ec, std::size_t) {
          busy_ = false;
          popStep();
          if (ec) {
            gone_ = true;
            return;
          }
          pump();
        });
        return;
      case StepKind::kReceive:
        // Messages that came before the step was reached count too. With two messages received and
        // consumed_ at 0, two receive steps pass at once (2 > 0, then 2 > 1) and a third waits.
        if (received > consumed_) {
          ++consumed_;
          armed_ = false;
          timer_.cancel();
          popStep();
          pump();
          return;
        }
        // pump() may run again while this step waits, for example after addStep(). armed_ keeps
        // that from restarting the deadline.
        if (!armed_) {
          armed_ = true;
          std::uint64_t generation = ++generation_;
          timer_.expires_after(step.within);
          timer_.async_wait([this, generation, within = step.within](beast::error_code ec) {
            // cancel() cannot recall a handler that is already queued with success. If step A
            // waited as generation 1 and step B now waits as 2, A's late handler sees 1 != 2 and
            // leaves B alone.
            if (ec || !armed_ || generation != generation_) return;
            armed_ = false;
            // The timed-out step uses up its message as well. If that message arrives late,
            // received is 1 and consumed_ is 1, so it does not satisfy the next receive step by
            // mistake.
            ++consumed_;
            conn_.core->fail("fake server: WebSocket " + state_->target + ": no message from the client within " +
                             std::to_string(within.count()) + " ms");
            popStep();
            pump();
          });
        }
        return;
      case StepKind::kClose:
        busy_ = true;
        // Set before the handshake starts, so steps queued behind the close are not run.
        done_ = true;
        ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(step.code), step.data),
                        [this](beast::error_code ec) {
                          busy_ = false;
                          popStep();
                          // The client's answering close frame has been read.
                          if (!ec) recordClientClose();
                        });
        return;
      case StepKind::kCloseAbruptly: {
        busy_ = true;
        done_ = true;
        armed_ = false;
        // Ends the pending read, so Beast does not handle the client's answer to a close frame it
        // did not send itself.
        beast::get_lowest_layer(ws_).cancel();
        // The close frame by hand: status code, then the reason.
        out_ = {static_cast<char>(0x88), static_cast<char>(2 + step.data.size()), static_cast<char>(step.code >> 8),
                static_cast<char>(step.code & 0xff)};
        out_ += step.data;
        // Writes to the layer under the WebSocket stream, so Beast adds no framing of its own;
        // over TLS the bytes are still encrypted.
        net::async_write(ws_.next_layer(), net::buffer(out_), [this](beast::error_code, std::size_t) {
          popStep();
          beast::get_lowest_layer(ws_).close();  // no close_notify over TLS
        });
        return;
      }
      case StepKind::kSendRaw:
        busy_ = true;
        done_ = true;
        armed_ = false;
        // Nothing is read any more: Beast would answer the client's close
        // frame and end the connection, which this step must not do.
        beast::get_lowest_layer(ws_).cancel();
        out_ = std::move(step.data);
        net::async_write(ws_.next_layer(), net::buffer(out_), [this](beast::error_code, std::size_t) {
          popStep();
          // A timer that does not expire keeps run() busy, so the connection stays up until stop()
          // stops the context. Until then `closed` is not set, even if the client leaves.
          hang_.expires_at(net::steady_timer::time_point::max());
          hang_.async_wait([](beast::error_code) {});
        });
        return;
      case StepKind::kDrop:
        done_ = true;
        popStep();
        armed_ = false;
        timer_.cancel();
        // The client gets no close frame. Closing also fails the pending read, and with the timer
        // cancelled run() can return.
        beast::get_lowest_layer(ws_).close();
        return;
    }
  }

  Connection& conn_;
  WsStream& ws_;
  std::shared_ptr<WsState> state_;
  net::steady_timer timer_;
  net::steady_timer hang_;  // keeps a connection open after sendRaw
  beast::flat_buffer buffer_;
  std::string out_;
  bool busy_ = false;  // a write or close is in flight
  bool gone_ = false;  // reading failed: the session is over
  bool done_ = false;  // closed or dropped by the script
  // A deadline is running for the receive step at the front.
  bool armed_ = false;
  // Numbers the deadlines, so a timer handler can tell whether it belongs to the current one.
  std::uint64_t generation_ = 0;
  std::size_t consumed_ = 0;  // messages taken by receive steps
};

// Takes the stream by value because the WebSocket stream has to own it; the caller must not use
// its own afterwards. The refusal is read once, here, so refuse() has no effect after this point.
template <class Stream>
void serveWebSocket(Connection& conn, Stream stream, const StringRequest& req, const std::shared_ptr<WsState>& state) {
  int refuseStatus = 0;
  std::string refuseBody, refuseType;
  {
    std::lock_guard lock(conn.core->mu);
    refuseStatus = state->refuseStatus;
    refuseBody = state->refuseBody;
    refuseType = state->refuseType;
  }
  // For the paths on which no session runs: without it, waitOpen(), next() and waitClosed() would
  // sit out their whole timeout.
  auto finish = [&] {
    std::lock_guard lock(conn.core->mu);
    state->closed = true;
    conn.core->cv.notify_all();
  };
  if (refuseStatus != 0) {
    writeFull(stream, req, refuseStatus, Headers{{"Content-Type", refuseType}, {"Connection", "close"}},
              std::move(refuseBody));
    finish();
    return;
  }
  websocket::stream<Stream> ws(std::move(stream));
  // Bounds the closing handshake when the client never answers it.
  ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), websocket::stream_base::none(), false});
  beast::error_code ec;
  // serveHttp() has already read the upgrade request, so it is handed over instead of being read
  // from the stream.
  ws.accept(req, ec);
  if (ec) {
    conn.core->fail("fake server: WebSocket " + state->target + ": accepting the upgrade failed: " + ec.message());
    finish();
    return;
  }
  WsSession<websocket::stream<Stream>> session(conn, ws, state);
  session.run();
}

// A request the parser rejects (not one cut short by a closing client) is worth
// a failure: the connection is closed without an answer.
void noteUnreadable(Connection& conn, const beast::error_code& ec) {
  // Lets only errors of Beast's HTTP parser through, such as a malformed start line or a body
  // above kBodyLimit. Socket and TLS errors belong to other categories and are not reported.
  if (ec.category() != http::make_error_code(http::error::end_of_stream).category()) return;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return;
  conn.core->fail("fake server: unreadable request on connection " + std::to_string(conn.id) + ": " + ec.message());
}

// Whether the other end closed the connection (nothing more will come from it).
bool peerClosed(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  // The zero timeout makes this a mere look, which matters because the caller holds Core::mu. A
  // failed poll counts as not closed.
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte;
  // Peeking leaves request bytes in place for the next read; a result of 0 means end of stream.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Serves requests one after another until a reply, an error or stop() ends the connection.
// Returning is what closes it, since the caller then destroys the stream.
template <class Stream>
void serveHttp(Connection& conn, Stream& stream) {
  Core& core = *conn.core;
  // Lives outside the loop because a read may fetch bytes of the next request along with the
  // current one.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    beast::error_code ec;
    // The header is read by itself, so that an Expect header can be answered before the body is
    // awaited.
    http::read_header(stream, buffer, parser, ec);
    if (ec) {
      noteUnreadable(conn, ec);
      return;
    }
    // Answer at once rather than make the client wait before sending the body.
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
      http::write(stream, proceed, ec);
      if (ec) return;
    }
    if (!parser.is_done()) {
      http::read(stream, buffer, parser, ec);
      if (ec) {
        noteUnreadable(conn, ec);
        return;
      }
    }
    StringRequest req = parser.release();
    std::string why;
    auto exp = core.take(record(req, conn.id), websocket::is_upgrade(req), why);
    if (exp == nullptr) {
      Headers headers{{"Content-Type", "text/plain; charset=utf-8"}};
      // The connection stays usable if the client allows it, so the scripted request can still
      // arrive on it.
      if (!writeFull(stream, req, 599, headers, "tovra fake server: " + why + "\n")) return;
      continue;
    }
    if (exp->ws != nullptr) {
      // The stream has been moved away, so the loop must not continue.
      serveWebSocket(conn, std::move(stream), req, exp->ws);
      return;
    }
    ReplyPlan plan;
    {
      std::lock_guard lock(core.mu);
      // Copied under the lock, since the test may still be changing the Reply. Changes made after
      // this point do not reach this request, not even while it is held; only the shared hold and
      // stream states do.
      plan = exp->reply;
    }
    // This kind and kRaw return before the delay below, so delay() does not affect them.
    if (plan.kind == ReplyKind::kDisconnect) return;
    if (plan.kind == ReplyKind::kRaw) {
      beast::error_code ignored;
      net::write(stream, net::buffer(plan.body), ignored);
      return;
    }
    if (plan.kind == ReplyKind::kHold) {
      int fd = beast::get_lowest_layer(stream).socket().native_handle();
      std::unique_lock lock(core.mu);
      plan.hold->arrived = true;
      core.cv.notify_all();
      // The socket is looked at now and then, so a test can tell when the
      // client gives up on the request.
      while (!core.cv.wait_for(lock, std::chrono::milliseconds(10),
                               [&] { return plan.hold->released || core.stopping; })) {
        if (!plan.hold->clientGone && peerClosed(fd)) {
          plan.hold->clientGone = true;
          core.cv.notify_all();
        }
      }
      if (core.stopping) return;
    }
    if (plan.delay.count() > 0) {
      std::unique_lock lock(core.mu);
      // True only when the server is stopping, so stop() need not wait for the delay to pass. For
      // a held reply the delay starts at its release.
      if (core.cv.wait_for(lock, plan.delay, [&] { return core.stopping; })) return;
    }
    bool keep = plan.kind == ReplyKind::kStream ? writeStream(conn, stream, req, plan)
                                                : writeFull(stream, req, plan.status, plan.headers, plan.body);
    if (!keep) return;
  }
}

}  // namespace

class FakeServer::Impl {
 public:
  // The identity is used only during construction, and a null one means plain HTTP. The socket is
  // listening before the constructor returns, so a client may connect at once.
  Impl(std::shared_ptr<Core> core, const TlsIdentity* identity) : core_(std::move(core)), acceptor_(acceptIoc_) {
    if (identity != nullptr) {
      tls_.emplace(ssl::context::tls_server);
      SSL_CTX_set_min_proto_version(tls_->native_handle(), TLS1_2_VERSION);
      tls_->use_certificate_chain(net::buffer(identity->certPem));
      tls_->use_private_key(net::buffer(identity->keyPem), ssl::context::pem);
    }
    // Port 0 lets the system pick a free port, which local_endpoint() reports once the socket is
    // bound.
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when the context has no pending
    // work.
    accept();
    acceptThread_ = std::thread([this] { acceptIoc_.run(); });
  }

  ~Impl() { stop(); }

  int port() const { return port_; }
  bool tls() const { return tls_.has_value(); }

  // Repeated calls do nothing. stopped_ is not guarded by mu, so calls must not overlap.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    {
      std::lock_guard lock(core_->mu);
      core_->stopping = true;
    }
    acceptIoc_.stop();
    // After this join no handler can add to `live` or threads_, so the sweep below misses no
    // connection.
    acceptThread_.join();
    beast::error_code ignored;
    acceptor_.close(ignored);  // refuse new connections rather than leave them waiting
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(core_->mu);
      // Shutting down the socket ends blocking reads and writes, stopping the context ends a
      // WebSocket session, and the notification below wakes held, delayed and streamed replies.
      for (auto& [id, live] : core_->live) {
        ::shutdown(live.watchFd, SHUT_RDWR);
        live.ioc->stop();
      }
      threads.swap(threads_);
      core_->cv.notify_all();
    }
    // Joined without mu, because each thread needs it to unregister its Connection; holding it
    // here would deadlock.
    for (auto& thread : threads) thread.join();
  }

 private:
  void accept() {
    // The socket is bound to a context of its own, so a later WebSocket session runs on its
    // connection's thread and not on the accepting one.
    auto ioc = std::make_shared<net::io_context>(1);
    acceptor_.async_accept(*ioc, [this, ioc](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      // Small writes (chunks, frames) go out at once instead of waiting for an acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      {
        std::lock_guard lock(core_->mu);
        // Checked under the same lock that registers the connection and starts its thread, so
        // stop() finds either both or neither.
        if (core_->stopping) return;
        int id = ++core_->connections;
        core_->live[id] = {::dup(socket.native_handle()), ioc};
        core_->cv.notify_all();
        threads_.emplace_back([this, id, ioc, s = std::move(socket)]() mutable { serve(id, ioc, std::move(s)); });
      }
      accept();
    });
  }

  void serve(int id, std::shared_ptr<net::io_context> ioc, tcp::socket socket) {
    // Declared before the streams and thus destroyed after them, so the connection stays
    // registered for stop() while a stream exists.
    Connection conn{core_, id, std::move(ioc)};
    beast::tcp_stream plain(std::move(socket));
    if (!tls_) {
      serveHttp(conn, plain);
      return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(plain), *tls_);
    beast::error_code ec;
    secure.handshake(ssl::stream_base::server, ec);
    if (ec) {
      std::lock_guard lock(core_->mu);
      // Only counted, not recorded as a failure, since a test may want the client to reject the
      // certificate.
      ++core_->handshakeFailures;
      core_->cv.notify_all();
      return;
    }
    serveHttp(conn, secure);
  }

  std::shared_ptr<Core> core_;
  net::io_context acceptIoc_;
  tcp::acceptor acceptor_;
  std::optional<ssl::context> tls_;
  std::thread acceptThread_;
  // A finished thread stays here until stop() joins it.
  std::vector<std::thread> threads_;  // guarded by core_->mu
  int port_ = 0;
  bool stopped_ = false;
};

// Request

std::string Request::path() const { return target.substr(0, target.find('?')); }

// Splits at the first question mark only: "/a?x=1?y" gives "x=1?y". Both "/a" and "/a?" give an
// empty string.
std::string Request::query() const {
  auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// StreamReply

void StreamReply::write(std::string chunk) {
  std::lock_guard lock(core_->mu);
  state_->chunks.push_back(std::move(chunk));
  core_->cv.notify_all();
}

void StreamReply::end() {
  std::lock_guard lock(core_->mu);
  state_->ended = true;
  core_->cv.notify_all();
}

void StreamReply::abort() {
  std::lock_guard lock(core_->mu);
  state_->aborted = true;
  core_->cv.notify_all();
}

bool StreamReply::waitStarted(std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return state_->started; });
}

// HeldReply

void HeldReply::release() {
  std::lock_guard lock(core_->mu);
  state_->released = true;
  core_->cv.notify_all();
}

bool HeldReply::waitArrived(std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return state_->arrived; });
}

// The client is watched only while the reply is held; a disconnect after release() is not noticed
// here.
bool HeldReply::waitClientGone(std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return state_->clientGone; });
}

// Reply

Reply& Reply::status(int code) {
  std::lock_guard lock(core_->mu);
  exp_->reply.status = code;
  return *this;
}

Reply& Reply::header(std::string name, std::string value) {
  std::lock_guard lock(core_->mu);
  exp_->reply.headers.add(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::json(std::string text) {
  std::lock_guard lock(core_->mu);
  exp_->reply.headers.set("Content-Type", "application/json");
  exp_->reply.body = std::move(text);
  return *this;
}

Reply& Reply::text(std::string body) {
  std::lock_guard lock(core_->mu);
  exp_->reply.headers.set("Content-Type", "text/plain; charset=utf-8");
  exp_->reply.body = std::move(body);
  return *this;
}

Reply& Reply::body(std::string bytes) {
  std::lock_guard lock(core_->mu);
  exp_->reply.body = std::move(bytes);
  return *this;
}

Reply& Reply::delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(core_->mu);
  exp_->reply.delay = wait;
  return *this;
}

// Replaces the kind set before, as stream(), disconnect() and raw() do, so the last of these calls
// decides. Status, headers, body and delay still apply once the reply is released.
HeldReply Reply::hold() {
  auto state = std::make_shared<fake_detail::HoldState>();
  std::lock_guard lock(core_->mu);
  exp_->reply.kind = ReplyKind::kHold;
  exp_->reply.hold = state;
  return HeldReply(core_, state);
}

StreamReply Reply::stream() {
  auto state = std::make_shared<fake_detail::StreamState>();
  std::lock_guard lock(core_->mu);
  exp_->reply.kind = ReplyKind::kStream;
  exp_->reply.stream = state;
  return StreamReply(core_, state);
}

void Reply::disconnect() {
  std::lock_guard lock(core_->mu);
  exp_->reply.kind = ReplyKind::kDisconnect;
}

// Uses the body field for the whole response, so the status line and headers must be part of
// `bytes`; scripted status and headers are ignored.
void Reply::raw(std::string bytes) {
  std::lock_guard lock(core_->mu);
  exp_->reply.kind = ReplyKind::kRaw;
  exp_->reply.body = std::move(bytes);
}

// WebSocket

namespace {

// Works before, during and after a session. Before it, wake is empty and run() picks the step up;
// during it, wake makes the session look again; afterwards the step just stays queued. Since run()
// sets wake under the same lock before its first pump(), no step falls between the two.
void addStep(Core& core, WsState& state, fake_detail::Step step) {
  std::function<void()> wake;
  {
    std::lock_guard lock(core.mu);
    state.steps.push_back(std::move(step));
    wake = state.wake;
  }
  if (wake) wake();
}

}  // namespace

WebSocket& WebSocket::send(std::string text) {
  addStep(*core_, *state_, {StepKind::kSend, std::move(text)});
  return *this;
}

WebSocket& WebSocket::sendBinary(std::string bytes) {
  addStep(*core_, *state_, {StepKind::kSendBinary, std::move(bytes)});
  return *this;
}

WebSocket& WebSocket::receive(std::chrono::milliseconds within) {
  addStep(*core_, *state_, {StepKind::kReceive, {}, 0, within});
  return *this;
}

WebSocket& WebSocket::close(std::uint16_t code, std::string reason) {
  addStep(*core_, *state_, {StepKind::kClose, std::move(reason), code});
  return *this;
}

WebSocket& WebSocket::drop() {
  addStep(*core_, *state_, {StepKind::kDrop});
  return *this;
}

WebSocket& WebSocket::sendRaw(std::string bytes) {
  addStep(*core_, *state_, {StepKind::kSendRaw, std::move(bytes)});
  return *this;
}

WebSocket& WebSocket::closeAbruptly(std::uint16_t code, std::string reason) {
  addStep(*core_, *state_, {StepKind::kCloseAbruptly, std::move(reason), code});
  return *this;
}

// Must be set before the upgrade request arrives. Any status other than 0 makes serveWebSocket()
// answer with plain HTTP and close.
WebSocket& WebSocket::refuse(int status, std::string body, std::string contentType) {
  std::lock_guard lock(core_->mu);
  state_->refuseStatus = status;
  state_->refuseBody = std::move(body);
  state_->refuseType = std::move(contentType);
  return *this;
}

// A refused upgrade ends the wait early, so the outcome is read again instead of using waitFor()'s
// result. A session that opened and has already closed still gives true.
bool WebSocket::waitOpen(std::chrono::milliseconds within) const {
  core_->waitFor(within, [&] { return state_->open || state_->closed; });
  std::lock_guard lock(core_->mu);
  return state_->open;
}

// Has its own cursor, independent of the script's receive steps, so it also returns messages those
// steps have taken. Messages received before the close are still handed out after it; nullopt
// means timeout or a closed session with nothing left.
std::optional<WsMessage> WebSocket::next(std::chrono::milliseconds within) {
  std::unique_lock lock(core_->mu);
  core_->cv.wait_for(lock, within, [&] { return state_->received.size() > state_->nextIndex || state_->closed; });
  if (state_->received.size() > state_->nextIndex) return state_->received[state_->nextIndex++];
  return std::nullopt;
}

std::vector<WsMessage> WebSocket::messages() const {
  std::lock_guard lock(core_->mu);
  return state_->received;
}

bool WebSocket::waitClosed(std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return state_->closed; });
}

std::optional<std::uint16_t> WebSocket::clientCloseCode() const {
  std::lock_guard lock(core_->mu);
  return state_->clientCloseCode;
}

// FakeServer

FakeServer::FakeServer() : core_(std::make_shared<Core>()), impl_(std::make_unique<Impl>(core_, nullptr)) {}

FakeServer::FakeServer(const TestCA& ca) : FakeServer(ca.server()) {}

FakeServer::FakeServer(const TlsIdentity& identity)
    : core_(std::make_shared<Core>()), impl_(std::make_unique<Impl>(core_, &identity)) {}

// stop() joins the connection threads first, so failures they record while finishing are included
// in verify()'s report.
FakeServer::~FakeServer() {
  stop();
  verify();
}

std::string FakeServer::url() const {
  return std::string(impl_->tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port());
}

int FakeServer::port() const { return impl_->port(); }

// The returned Reply shares the expectation that is now in the script and changes it in place.
// Finish configuring it before the client sends the request.
Reply FakeServer::add(std::shared_ptr<fake_detail::Expectation> exp) {
  std::lock_guard lock(core_->mu);
  core_->script.push_back(exp);
  return Reply(core_, std::move(exp));
}

Reply FakeServer::expect(std::string method, std::string target) {
  auto exp = std::make_shared<Expectation>();
  // The description has to be built before the strings are moved into the matcher below.
  exp->description = method + " " + target;
  // Compares the whole target including the query, so "/items" does not match "/items?page=2";
  // expectPrefix() does.
  exp->match = [method = std::move(method), target = std::move(target)](const Request& r) {
    return r.method == method && r.target == target;
  };
  return add(std::move(exp));
}

Reply FakeServer::expectPrefix(std::string method, std::string prefix) {
  auto exp = std::make_shared<Expectation>();
  exp->description = method + " " + prefix + "...";
  exp->match = [method = std::move(method), prefix = std::move(prefix)](const Request& r) {
    return r.method == method && r.target.starts_with(prefix);
  };
  return add(std::move(exp));
}

// `match` runs on a connection's thread with Core::mu held, so it must not call methods of this
// server that take the lock, and whatever it captures must outlive the server's threads.
Reply FakeServer::expectIf(std::string description, std::function<bool(const Request&)> match) {
  auto exp = std::make_shared<Expectation>();
  exp->description = std::move(description);
  exp->match = std::move(match);
  return add(std::move(exp));
}

WebSocket FakeServer::expectWebSocket(std::string target) {
  auto state = std::make_shared<WsState>();
  state->target = target;
  auto exp = std::make_shared<Expectation>();
  exp->description = "WebSocket upgrade GET " + target;
  exp->ws = state;
  exp->match = [target = std::move(target)](const Request& r) { return r.method == "GET" && r.target == target; };
  std::lock_guard lock(core_->mu);
  core_->script.push_back(std::move(exp));
  return WebSocket(core_, std::move(state));
}

std::vector<Request> FakeServer::requests() const {
  std::lock_guard lock(core_->mu);
  return core_->requests;
}

// Unexpected requests count as well, because take() records a request before comparing it.
bool FakeServer::waitForRequests(std::size_t count, std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return core_->requests.size() >= count; });
}

int FakeServer::connections() const {
  std::lock_guard lock(core_->mu);
  return core_->connections;
}

int FakeServer::handshakeFailures() const {
  std::lock_guard lock(core_->mu);
  return core_->handshakeFailures;
}

bool FakeServer::waitForHandshakeFailures(int count, std::chrono::milliseconds within) const {
  return core_->waitFor(within, [&] { return core_->handshakeFailures >= count; });
}

// May be called repeatedly: each failure is reported once. After a call that reported entries 0
// and 1, failuresReported is 2 and the next call starts at entry 2. A scripted request that has
// not arrived yet counts as missing, so call this when the client is done.
void FakeServer::verify() {
  std::vector<std::string> report;
  {
    std::lock_guard lock(core_->mu);
    for (std::size_t i = core_->failuresReported; i < core_->failures.size(); ++i) report.push_back(core_->failures[i]);
    core_->failuresReported = core_->failures.size();
    for (const auto& exp : core_->script) {
      if (!exp->used && !exp->reported) {
        exp->reported = true;
        report.push_back("fake server: scripted request never arrived: " + exp->description);
      }
    }
  }
  // Reported after mu is released, so connection threads are not held up by GoogleTest's output.
  for (const auto& message : report) ADD_FAILURE() << message;
}

void FakeServer::stop() { impl_->stop(); }

}  // namespace tovra::testutil
