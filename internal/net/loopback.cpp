#include "internal/net/loopback.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovra::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class LoopbackServer::Impl {
 public:
  Impl(Handler handler, Options options)
      : handler_(std::move(handler)), options_(std::move(options)), acceptor_(ioc_), retry_(ioc_) {}
  ~Impl() { shutdown(); }

  Status listen() {
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error("listen tcp 127.0.0.1:0: " + ec.message());
    port_ = acceptor_.local_endpoint().port();
    // Queued before the thread starts: run() returns as soon as it has no work, so the pending
    // accept is what keeps it going.
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
    return OkStatus();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Only the first call does the work; later ones, such as ~Impl after Shutdown, return at once.
  // Must not be called from the handler, since it joins the thread the handler runs on.
  void shutdown() {
    if (stopped_.exchange(true)) return;
    // Posted because the acceptor and timer belong to the io_context's thread and are not safe to
    // use from two threads at once.
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
    });
    {
      std::unique_lock lock(mutex_);
      idle_.wait_for(lock, options_.shutdownGrace, [this] { return active_ == 0; });
    }
    // Drops whatever outlasted the grace period; those sessions are destroyed along with the
    // io_context.
    ioc_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // One connection: one request, one answer, then close.
  struct Session : std::enable_shared_from_this<Session> {
    Session(Impl& owner, tcp::socket socket) : server(owner), stream(std::move(socket)) {}
    Impl& server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    http::response<http::string_body> response;
    Request request;

    // Separate from the constructor because shared_from_this needs an owning shared_ptr first.
    // Each pending operation's callback holds self, so the session lives until a callback ends
    // without starting another operation.
    void start() {
      parser.body_limit(server.options_.bodyLimit);
      stream.expires_after(server.options_.readTimeout);
      http::async_read_header(stream, buffer, parser,
                              [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
      // A Content-Length past the limit is refused with the headers; the
      // request's query still counts.
      if (ec == http::error::body_limit) return onBody(ec);
      if (ec) return fail(ec);
      stream.expires_after(server.options_.readTimeout);
      http::async_read(stream, buffer, parser,
                       [self = shared_from_this()](beast::error_code e, size_t) { self->onBody(e); });
    }

    void onBody(beast::error_code ec) {
      if (ec == http::error::body_limit) {
        // Not a failure: with the default limit of 65536, a Content-Length of 70000 still reaches
        // the handler, with its method and target but an empty body.
        request.bodyTooLarge = true;
      } else if (ec) {
        return fail(ec);
      }
      const auto& message = parser.get();
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      request.contentType = std::string(message[http::field::content_type]);
      if (!request.bodyTooLarge) request.body = message.body();
      // Runs the handler right here, so no other connection moves on until it returns.
      answer(server.handler_(request));
    }

    void fail(beast::error_code ec) {
      // A client that sends no complete request in time, or leaves, gets
      // nothing; one that sends garbage is told so.
      if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::connection_reset) {
        close();
        return;
      }
      answer({400, {{"Content-Type", "text/plain; charset=utf-8"}}, "bad request\n"});
    }

    void answer(Answer a) {
      response.result(static_cast<unsigned>(a.status));
      response.version(11);
      for (const auto& h : a.headers) response.set(h.name, h.value);
      // Set after the handler's headers so that it replaces any Connection value among them.
      response.set(http::field::connection, "close");
      response.body() = std::move(a.body);
      // Derives Content-Length from the body, so it must follow the move above.
      response.prepare_payload();
      stream.expires_after(server.options_.readTimeout);
      http::async_write(stream, response, [self = shared_from_this()](beast::error_code, size_t) { self->close(); });
    }

    void close() {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.close();
    }

    ~Session() {
      std::lock_guard lock(server.mutex_);
      if (--server.active_ == 0) server.idle_.notify_all();
    }
  };

  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;  // closed at shutdown
      if (ec) {
        // Out of descriptors or memory, or a connection that failed before
        // it was taken: none of it lasts, so listen on after a pause.
        if (options_.onAcceptError) options_.onAcceptError(ec.message());
        retry_.expires_after(options_.acceptRetry);
        retry_.async_wait([this](beast::error_code waited) {
          // The is_open check covers a timer that had already expired when shutdown cancelled it,
          // and so reports no error.
          if (!waited && acceptor_.is_open()) accept();
        });
        return;
      }
      {
        std::lock_guard lock(mutex_);
        // Counted before the Session exists, because its destructor always counts down.
        ++active_;
      }
      std::make_shared<Session>(*this, std::move(socket))->start();
      accept();
    });
  }

  // Sessions count themselves out as they end, which may be while the
  // io_context is destroyed: these must outlive it.
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  Handler handler_;
  Options options_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::thread thread_;
  // Written once in listen before the thread starts, then only read, so it needs no lock.
  unsigned short port_ = 0;
  std::atomic<bool> stopped_{false};
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() { Shutdown(); }

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Start(Handler handler, Options options) {
  auto impl = std::make_unique<Impl>(std::move(handler), options);
  TOVRA_TRY(impl->listen());
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

std::string LoopbackServer::address() const { return impl_->address(); }

void LoopbackServer::Shutdown() { impl_->shutdown(); }

}  // namespace tovra::net
