// The only translation unit of the program that sees Boost.Beast's WebSocket.
//
// Threads: one io_context thread per connection runs every operation; the
// public calls post their work there and wait for its result, so sends from
// several threads meet in one write queue on that thread.
//
// The upgrade is made by hand so that a refused one can be read as this
// program needs (status, a bounded part of the body, a bounded wait). After a
// 101 the Beast stream is put into the open state by replaying an equivalent
// answer to its own handshake, which never reaches the network.
#include "internal/net/websocket.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

// Asio's reactor trips -Wnull-dereference once inlined; the code is not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "internal/base/strings.h"
#include "internal/format/quote.h"
#include "internal/format/safe.h"

namespace tovra::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

struct Address {
  bool tls = false;
  std::string host;        // without IPv6 brackets
  std::string port;        // always set
  std::string hostHeader;  // host[:port] as written
  std::string target;      // path and query, at least "/"
};

Result<Address> parseAddress(const std::string& url) {
  Address a;
  std::string lower = ToLowerASCII(url);
  std::string rest;
  if (lower.starts_with("wss://")) {
    a.tls = true;
    rest = url.substr(6);
  } else if (lower.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return Error("websocket: unsupported address " + format::Quote(url) + ": expected ws:// or wss://");
  }
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  a.target = end == std::string::npos ? "" : rest.substr(end);
  if (auto hash = a.target.find('#'); hash != std::string::npos) a.target.erase(hash);
  if (a.target.empty() || a.target.front() != '/') a.target.insert(0, "/");
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  a.hostHeader = authority;
  std::string port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string::npos) return Error("websocket: malformed host in " + format::Quote(url));
    a.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return Error("websocket: malformed host in " + format::Quote(url));
    if (!after.empty()) port = after.substr(1);
  } else {
    auto colon = authority.find(':');
    a.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (a.host.empty()) return Error("websocket: no host in " + format::Quote(url));
  for (char c : port) {
    if (c < '0' || c > '9') return Error("websocket: malformed port in " + format::Quote(url));
  }
  a.port = port.empty() ? (a.tls ? "443" : "80") : port;
  return a;
}

std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string makeKey() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    // The key only guards against caches that do not know WebSocket.
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(std::rand());
  }
  return base64(raw, sizeof raw);
}

std::string acceptFor(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return base64(digest, sizeof digest);
}

// Whether a comma-separated header value holds token, in any case.
bool hasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (ToLowerASCII(TrimSpace(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool isIPAddress(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Adds every certificate of pem to ctx's trust store; the count added.
int addCertificates(ssl::context& ctx, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx.native_handle());
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate is harmless
    X509_free(cert);
    ++count;
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text reads as an error
  return count;
}

// The server's frames as they pass on their way to Beast: text frames are
// handed on as binary ones, so that their bytes reach the caller as they were
// sent, UTF-8 or not (a character may also straddle two messages); whether
// each message was text is remembered.
class FrameKinds {
 public:
  void pass(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size;) {
      if (payload_ > 0) {
        size_t skip = static_cast<size_t>(std::min<std::uint64_t>(payload_, size - i));
        payload_ -= skip;
        i += skip;
        continue;
      }
      unsigned char b = data[i];
      if (have_ == 0) {
        int opcode = b & 0x0f;
        if (opcode == 1) data[i] = static_cast<unsigned char>((b & 0xf0) | 2);
        if (opcode == 1 || opcode == 2) texts_.push_back(opcode == 1);
      } else if (have_ == 1) {
        int length = b & 0x7f;
        extra_ = length == 126 ? 2 : length == 127 ? 8 : 0;
        length_ = extra_ == 0 ? static_cast<std::uint64_t>(length) : 0;
        need_ = 2 + extra_ + ((b & 0x80) != 0 ? 4 : 0);
      } else if (have_ < 2 + extra_) {
        length_ = (length_ << 8) | b;
      }
      ++have_;
      ++i;
      if (have_ >= 2 && have_ == need_) {
        payload_ = length_;
        have_ = 0;
        need_ = 2;
      }
    }
  }
  // Whether the next whole message was sent as text.
  bool takeText() {
    if (texts_.empty()) return false;
    bool text = texts_.front();
    texts_.pop_front();
    return text;
  }

 private:
  size_t have_ = 0, need_ = 2, extra_ = 0;
  std::uint64_t length_ = 0, payload_ = 0;
  std::deque<bool> texts_;
};

// Next, as the Beast stream sees it: the first writes (its upgrade request)
// go nowhere, the first reads return the upgrade answer made for its key,
// followed by whatever the server sent after the real answer; after that every
// call reaches next.
template <class Next>
class ReplayStream {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;  // lets Beast find the socket beneath

  ReplayStream(Next& next, std::string leftover, std::shared_ptr<std::string> key, std::shared_ptr<FrameKinds> frames)
      : next_(next), leftover_(std::move(leftover)), key_(std::move(key)), frames_(std::move(frames)) {
    frames_->pass(reinterpret_cast<unsigned char*>(leftover_.data()), leftover_.size());
  }

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() { return next_; }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (!replaying_ && !replayed_) {
      replaying_ = true;
      replay_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                acceptFor(*key_) + "\r\n\r\n" + leftover_;
      leftover_.clear();
    }
    if (replaying_) {
      size_t n = asio::buffer_copy(buffers, asio::buffer(replay_));
      replay_.erase(0, n);
      if (replay_.empty()) {
        replaying_ = false;
        replayed_ = true;
      }
      asio::post(next_.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}, n));
      return;
    }
    next_.async_read_some(buffers, [frames = frames_, buffers, handler = std::forward<Handler>(handler)](
                                       error_code ec, size_t n) mutable {
      size_t left = n;
      for (auto it = asio::buffer_sequence_begin(buffers); left > 0 && it != asio::buffer_sequence_end(buffers);
           ++it) {
        asio::mutable_buffer b = *it;
        size_t take = std::min(left, b.size());
        frames->pass(static_cast<unsigned char*>(b.data()), take);
        left -= take;
      }
      std::move(handler)(ec, n);
    });
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (!replaying_ && !replayed_) {
      size_t n = asio::buffer_size(buffers);
      asio::post(next_.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}, n));
      return;
    }
    next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  Next& next_;
  std::string leftover_;
  std::shared_ptr<std::string> key_;
  std::shared_ptr<FrameKinds> frames_;
  std::string replay_;
  bool replaying_ = false;
  bool replayed_ = false;
};

// Beast tears the connection down once the closing frames are exchanged or
// the server broke the protocol, and would wait until the server ends TCP
// (and TLS with close_notify), which a server may never do. The frames are
// what end a session: the connection ends here at once.
template <class Next, class Handler>
void async_teardown(beast::role_type, ReplayStream<Next>& stream, Handler&& handler) {
  error_code ignored;
  auto& socket = beast::get_lowest_layer(stream.next_layer()).socket();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

using Done = std::function<void(Status)>;
using ReadDone = std::function<void(Result<WebSocketMessage>)>;

// One connection; every member function runs on the io_context thread.
class Session {
 public:
  virtual ~Session() = default;
  virtual void connect(Done done) = 0;
  virtual void read(ReadDone done) = 0;
  virtual void send(std::string text, Done done) = 0;
  virtual void close() = 0;
};

Error closedError() { return Error("websocket: connection closed"); }

template <class Next>
class SessionT final : public Session {
  static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

 public:
  SessionT(asio::io_context& ioc, ssl::context* tls, const WebSocketOptions& options, Address address)
      : options_(options), address_(std::move(address)), resolver_(ioc), timer_(ioc), next_(makeNext(ioc, tls)) {}

  void connect(Done done) override {
    done_ = std::move(done);
    if (options_.handshakeTimeout.count() > 0) {
      timer_.expires_after(options_.handshakeTimeout);
      timer_.async_wait([this](error_code ec) {
        if (ec || !done_) return;
        timedOut_ = true;
        close();
      });
    }
    resolver_.async_resolve(address_.host, address_.port,
                            [this](error_code ec, const tcp::resolver::results_type& results) {
                              if (ec || closed_) return fail("resolve " + address_.host, ec);
                              beast::get_lowest_layer(next_).async_connect(
                                  results, [this](error_code ec2, const tcp::endpoint&) {
                                    if (ec2 || closed_) return fail("connect " + hostPort(), ec2);
                                    secure();
                                  });
                            });
  }

  void read(ReadDone done) override {
    if (!ws_ || closed_) return done(closedError());
    ws_->async_read(readBuffer_, [this, done = std::move(done)](error_code ec, size_t) {
      // Once a valid close frame came, whatever failed after it (answering it
      // on a connection the server already ended), the server closed.
      bool violation = ec.category() == websocket::make_error_code(websocket::error::closed).category();
      if (ec == websocket::error::closed || (ec && !violation && ws_->reason().code != websocket::close_code::none)) {
        auto detail = std::make_shared<WebSocketClosed>();
        detail->code = ws_->reason().code;
        detail->reason = std::string(ws_->reason().reason.c_str());
        std::string text = "websocket: close " + std::to_string(detail->code);
        if (!detail->reason.empty()) text += ": " + format::SafeText(detail->reason);
        return done(Error(text, detail));
      }
      if (ec) return done(Error("websocket: " + ec.message()));
      WebSocketMessage message{!frames_->takeText(), beast::buffers_to_string(readBuffer_.data())};
      readBuffer_.consume(readBuffer_.size());
      done(std::move(message));
    });
  }

  void send(std::string text, Done done) override {
    if (!ws_ || closed_) return done(closedError());
    queue_.push_back({std::move(text), std::move(done)});
    if (!writing_) writeNext();
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    resolver_.cancel();
    timer_.cancel();
    error_code ignored;
    auto& socket = beast::get_lowest_layer(next_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  struct Pending {
    std::string text;
    Done done;
  };

  static Next makeNext(asio::io_context& ioc, ssl::context* tls) {
    if constexpr (kTls) {
      return Next(ioc, *tls);
    } else {
      (void)tls;
      return Next(ioc);
    }
  }

  std::string hostPort() const {
    return (address_.host.find(':') != std::string::npos ? "[" + address_.host + "]" : address_.host) + ":" +
           address_.port;
  }

  void fail(const std::string& what, error_code ec) { failWith(what, ec.message()); }

  void failWith(const std::string& what, const std::string& why) {
    if (timedOut_) {
      auto ms = options_.handshakeTimeout.count();
      std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
      return finish(Error("websocket: handshake with " + hostPort() + " timed out after " + limit));
    }
    // Closed from outside (an interrupt): which step it caught is chance.
    if (closed_) return finish(Error("websocket: connection to " + hostPort() + " closed while connecting"));
    finish(Error("websocket: " + what + ": " + why));
  }

  void finish(Status status) {
    timer_.cancel();
    if (!status.ok()) close();
    if (done_) {
      Done done = std::move(done_);
      done_ = nullptr;
      done(std::move(status));
    }
  }

  void secure() {
    if constexpr (kTls) {
      SSL* ssl = next_.native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (isIPAddress(address_.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, address_.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, address_.host.c_str(), 0);
        // SSL_set_tlsext_host_name without the macro's cast.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, address_.host.data());
      }
      next_.async_handshake(ssl::stream_base::client, [this](error_code ec) {
        if (ec || closed_) {
          // Name why the certificate was refused, as the API client does.
          std::string why = ec.message();
          long verified = SSL_get_verify_result(next_.native_handle());
          if (ec && verified != X509_V_OK) why += ": " + std::string(X509_verify_cert_error_string(verified));
          return failWith("TLS handshake with " + hostPort(), why);
        }
        upgrade();
      });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    key_ = makeKey();
    request_.emplace(http::verb::get, address_.target, 11);
    auto& req = *request_;
    req.set(http::field::host, address_.hostHeader);
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, key_);
    req.set(http::field::sec_websocket_version, "13");
    for (const auto& h : options_.headers) req.insert(h.name, h.value);
    http::async_write(next_, req, [this](error_code ec, size_t) {
      if (ec || closed_) return fail("send upgrade request", ec);
      parser_.emplace();
      // Unbounded, since only a part is read; Beast 1.74 misreads boost::none here.
      parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
      http::async_read_header(next_, handshakeBuffer_, *parser_, [this](error_code ec2, size_t) {
        if (ec2 || closed_) return fail("read upgrade answer", ec2);
        answered();
      });
    });
  }

  void answered() {
    auto& res = parser_->get();
    if (res.result_int() != 101) return readRefusedBody();
    auto field = [&res](http::field f) { return std::string(res[f]); };
    if (!hasToken(field(http::field::upgrade), "websocket") || !hasToken(field(http::field::connection), "upgrade") ||
        field(http::field::sec_websocket_accept) != acceptFor(key_)) {
      return finish(Error("websocket: bad handshake"));
    }
    std::string leftover = beast::buffers_to_string(handshakeBuffer_.data());
    handshakeBuffer_.consume(handshakeBuffer_.size());
    auto beastKey = std::make_shared<std::string>();
    ws_.emplace(next_, std::move(leftover), beastKey, frames_);
    ws_->set_option(websocket::stream_base::decorator(
        [beastKey](websocket::request_type& r) { *beastKey = std::string(r[http::field::sec_websocket_key]); }));
    ws_->read_message_max(options_.readMessageMax);
    ws_->async_handshake(address_.hostHeader, address_.target, [this](error_code ec) {
      if (ec || closed_) return fail("handshake", ec);
      finish(OkStatus());
    });
  }

  void readRefusedBody() {
    refusedStatus_ = parser_->get().result_int();
    refusedBody_.assign(options_.refusedBodyMax, '\0');
    auto& body = parser_->get().body();
    body.data = refusedBody_.data();
    body.size = refusedBody_.size();
    body.more = true;
    if (parser_->is_done() || refusedBody_.empty()) return refused();
    beast::get_lowest_layer(next_).expires_after(options_.refusedBodyWait);
    // Ends with need_buffer once the buffer is full, at the end of the body,
    // or with the time limit; whatever arrived by then is kept.
    http::async_read(next_, handshakeBuffer_, *parser_, [this](error_code, size_t) { refused(); });
  }

  void refused() {
    auto detail = std::make_shared<WebSocketRefused>();
    detail->status = static_cast<int>(refusedStatus_);
    detail->body = refusedBody_.substr(0, refusedBody_.size() - parser_->get().body().size);
    finish(Error("websocket: bad handshake (HTTP " + std::to_string(refusedStatus_) + ")", detail));
  }

  void writeNext() {
    writing_ = true;
    ws_->text(true);
    ws_->async_write(asio::buffer(queue_.front().text), [this](error_code ec, size_t) {
      Pending sent = std::move(queue_.front());
      queue_.pop_front();
      if (ec) {
        sent.done(Error("websocket: " + ec.message()));
      } else {
        sent.done(OkStatus());
      }
      if (queue_.empty() || !ws_) {
        writing_ = false;
        return;
      }
      writeNext();
    });
  }

  const WebSocketOptions& options_;
  Address address_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;  // the handshake's time limit
  Next next_;
  Done done_;
  bool closed_ = false;
  bool timedOut_ = false;
  std::shared_ptr<FrameKinds> frames_ = std::make_shared<FrameKinds>();
  std::string key_;
  std::optional<http::request<http::empty_body>> request_;
  beast::flat_buffer handshakeBuffer_;
  std::optional<http::response_parser<http::buffer_body>> parser_;
  unsigned refusedStatus_ = 0;
  std::string refusedBody_;
  std::optional<websocket::stream<ReplayStream<Next>, false>> ws_;
  beast::flat_buffer readBuffer_;
  std::deque<Pending> queue_;
  bool writing_ = false;
};

}  // namespace

class WebSocket::Impl {
 public:
  explicit Impl(WebSocketOptions o) : options(std::move(o)), work(asio::make_work_guard(ioc)) {}

  ~Impl() {
    ioc.stop();
    if (thread.joinable()) thread.join();
    session.reset();  // sockets before the io_context
  }

  // Runs f on the io thread with the session and waits for what it reports.
  template <class T, class F>
  T call(F f) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::post(ioc, [this, &promise, &f] { f(*session, [&promise](T value) { promise.set_value(std::move(value)); }); });
    return future.get();
  }

  WebSocketOptions options;
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::optional<ssl::context> tls;
  std::unique_ptr<Session> session;
  std::thread thread;
  std::mutex mu;  // guards closed and the creation of session
  bool closed = false;
};

WebSocket::WebSocket(WebSocketOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WebSocket::~WebSocket() = default;

Status WebSocket::Connect() {
  TOVRA_ASSIGN_OR_RETURN(auto address, parseAddress(impl_->options.url));
  for (const auto& h : impl_->options.headers) {
    if (HasControl(h.name) || HasControl(h.value)) return Error("websocket: a header holds control characters");
  }
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return Error("websocket: " + asio::error::make_error_code(asio::error::operation_aborted).message());
    if (impl_->session) return Error("websocket: already connected");
    if (address.tls) {
      impl_->tls.emplace(ssl::context::tls_client);
      ssl::context& ctx = *impl_->tls;
      SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
      ctx.set_verify_mode(ssl::verify_peer);
      error_code ignored;
      ctx.add_verify_path("/etc/ssl/certs", ignored);  // a system without the folder trusts only the CA file
      if (!impl_->options.caPEM.empty() && addCertificates(ctx, impl_->options.caPEM) == 0) {
        return Error("holds no PEM certificate that could be parsed");
      }
      impl_->session = std::make_unique<SessionT<ssl::stream<beast::tcp_stream>>>(impl_->ioc, &*impl_->tls,
                                                                                    impl_->options, address);
    } else {
      impl_->session =
          std::make_unique<SessionT<beast::tcp_stream>>(impl_->ioc, nullptr, impl_->options, address);
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
  }
  return impl_->call<Status>([](Session& s, Done done) { s.connect(std::move(done)); });
}

Result<WebSocketMessage> WebSocket::Read() {
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->session || impl_->closed) return closedError();
  }
  return impl_->call<Result<WebSocketMessage>>([](Session& s, ReadDone done) { s.read(std::move(done)); });
}

Status WebSocket::SendText(std::string text) {
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->session || impl_->closed) return closedError();
  }
  return impl_->call<Status>(
      [text = std::move(text)](Session& s, Done done) mutable { s.send(std::move(text), std::move(done)); });
}

void WebSocket::Close() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return;
  impl_->closed = true;
  if (impl_->session) asio::post(impl_->ioc, [impl = impl_.get()] { impl->session->close(); });
}

}  // namespace tovra::net

#pragma GCC diagnostic pop
