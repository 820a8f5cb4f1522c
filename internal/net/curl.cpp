// The libcurl transport, bound at run time with dlopen: loading libcurl and the
// TLS libraries behind it costs more than a whole local command.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/base/strings.h"
#include "internal/format/safe.h"
#include "internal/net/http.h"

namespace tovra::net {
namespace {

// OpenSSL types stay opaque here; only pointers pass through.
struct SSL_CTX_t;
struct X509_t;
struct X509_STORE_t;
struct BIO_t;

struct Library {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLHcode (*easy_header)(CURL*, const char*, size_t, unsigned, int, curl_header**);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);

  X509_STORE_t* (*SSL_CTX_get_cert_store)(const SSL_CTX_t*);
  int (*X509_STORE_add_cert)(X509_STORE_t*, X509_t*);
  X509_t* (*PEM_read_bio_X509)(BIO_t*, X509_t**, void*, void*);
  BIO_t* (*BIO_new_mem_buf)(const void*, int);
  int (*BIO_free)(BIO_t*);
  void (*X509_free)(X509_t*);
  void (*ERR_clear_error)();
};

constexpr int kMaxRedirects = 10;
// libcurl's default of 16 KiB costs a receive and a poll per 16 KiB of a log
// stream; the curl tool reads about 100 KiB at a time.
constexpr long kStreamBuffer = 64 * 1024;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

template <class F>
bool bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  return slot != nullptr;
}

Result<const Library*> load() {
  static Library lib;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* curl = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!curl) {
      failure = std::string("cannot load libcurl: ") + ::dlerror();
      return;
    }
    void* ssl = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!ssl || !crypto) {
      failure = std::string("cannot load OpenSSL: ") + ::dlerror();
      return;
    }
    bool ok = bind(curl, "curl_global_init", lib.global_init) && bind(curl, "curl_easy_init", lib.easy_init) &&
              bind(curl, "curl_easy_setopt", lib.easy_setopt) &&
              bind(curl, "curl_easy_getinfo", lib.easy_getinfo) && bind(curl, "curl_easy_header", lib.easy_header) &&
              bind(curl, "curl_easy_cleanup", lib.easy_cleanup) && bind(curl, "curl_easy_reset", lib.easy_reset) &&
              bind(curl, "curl_easy_strerror", lib.easy_strerror) &&
              bind(curl, "curl_slist_append", lib.slist_append) &&
              bind(curl, "curl_slist_free_all", lib.slist_free_all) && bind(curl, "curl_multi_init", lib.multi_init) &&
              bind(curl, "curl_multi_add_handle", lib.multi_add_handle) &&
              bind(curl, "curl_multi_remove_handle", lib.multi_remove_handle) &&
              bind(curl, "curl_multi_perform", lib.multi_perform) && bind(curl, "curl_multi_poll", lib.multi_poll) &&
              bind(curl, "curl_multi_info_read", lib.multi_info_read) &&
              bind(curl, "curl_multi_cleanup", lib.multi_cleanup) && bind(curl, "curl_url", lib.url) &&
              bind(curl, "curl_url_set", lib.url_set) && bind(curl, "curl_url_get", lib.url_get) &&
              bind(curl, "curl_url_cleanup", lib.url_cleanup) && bind(curl, "curl_free", lib.free) &&
              bind(ssl, "SSL_CTX_get_cert_store", lib.SSL_CTX_get_cert_store) &&
              bind(crypto, "X509_STORE_add_cert", lib.X509_STORE_add_cert) &&
              bind(crypto, "PEM_read_bio_X509", lib.PEM_read_bio_X509) &&
              bind(crypto, "BIO_new_mem_buf", lib.BIO_new_mem_buf) && bind(crypto, "BIO_free", lib.BIO_free) &&
              bind(crypto, "X509_free", lib.X509_free) && bind(crypto, "ERR_clear_error", lib.ERR_clear_error);
    if (!ok) {
      failure = "libcurl or OpenSSL lacks a needed function";
      return;
    }
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) failure = "cannot initialise libcurl";
  });
  if (!failure.empty()) return Error(failure);
  return &lib;
}

// The extra roots, parsed once and added to every TLS context.
class Roots {
 public:
  Roots(const Library& lib) : lib_(lib) {}
  ~Roots() {
    for (auto* cert : certs_) lib_.X509_free(cert);
  }
  void parse(const std::string& pem) {
    BIO_t* bio = lib_.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return;
    while (X509_t* cert = lib_.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs_.push_back(cert);
    lib_.BIO_free(bio);
    lib_.ERR_clear_error();  // the end of the input reads as an error
  }
  bool empty() const { return certs_.empty(); }
  void addTo(SSL_CTX_t* ctx) const {
    X509_STORE_t* store = lib_.SSL_CTX_get_cert_store(ctx);
    for (auto* cert : certs_) lib_.X509_STORE_add_cert(store, cert);  // a duplicate is harmless
    lib_.ERR_clear_error();
  }

 private:
  const Library& lib_;
  std::vector<X509_t*> certs_;
};

CURLcode addRoots(CURL*, void* sslctx, void* userdata) {
  static_cast<const Roots*>(userdata)->addTo(static_cast<SSL_CTX_t*>(sslctx));
  return CURLE_OK;
}

class Headers {
 public:
  Headers(const Library& lib, const Request& request) : lib_(lib) {
    for (const auto& h : request.headers) list_ = lib_.slist_append(list_, (h.name + ": " + h.value).c_str());
    // No "100 Continue" round trip before a body.
    list_ = lib_.slist_append(list_, "Expect:");
  }
  ~Headers() { lib_.slist_free_all(list_); }
  curl_slist* get() const { return list_; }

 private:
  const Library& lib_;
  curl_slist* list_ = nullptr;
};

// Options every transfer of a client shares.
void configure(const Library& lib, CURL* easy, const Request& request, const Headers& headers, const Roots* roots,
               char* errorBuffer) {
  lib.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  lib.easy_setopt(easy, CURLOPT_USERAGENT, "tovra");
  lib.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  // Redirects are followed by hand, one checked hop at a time.
  lib.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A proxy's answer to CONNECT is not the server's.
  lib.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  lib.easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The hashed folder is read certificate by certificate as needed; the whole
  // bundle would be parsed on every run.
  lib.easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  lib.easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
  if (roots != nullptr) {
    lib.easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addRoots);
    lib.easy_setopt(easy, CURLOPT_SSL_CTX_DATA, roots);
  }
  if (request.method == "GET") {
    lib.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    lib.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    lib.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    lib.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    lib.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  }
  if (request.timeout.count() > 0) lib.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
}

bool cancelled(const Request& request) { return request.cancel != nullptr && request.cancel->cancelled(); }

// Waits at most ms for the multi handle's sockets or for any of fds (those
// below 0 left out) to be readable.
void waitOn(const Library& lib, CURLM* multi, const std::vector<int>& fds, int ms) {
  std::vector<curl_waitfd> extra;
  for (int fd : fds) {
    if (fd >= 0) extra.push_back({fd, CURL_WAIT_POLLIN, 0});
  }
  lib.multi_poll(multi, extra.data(), static_cast<unsigned>(extra.size()), ms, nullptr);
}

int cancelFd(const Request& request) { return request.cancel != nullptr ? request.cancel->fd() : -1; }

// Where a transfer hands its body and its header lines, with data for both.
void callbacks(const Library& lib, CURL* easy, curl_write_callback body, curl_write_callback header, void* data) {
  lib.easy_setopt(easy, CURLOPT_WRITEFUNCTION, body);
  lib.easy_setopt(easy, CURLOPT_WRITEDATA, data);
  lib.easy_setopt(easy, CURLOPT_HEADERFUNCTION, header);
  lib.easy_setopt(easy, CURLOPT_HEADERDATA, data);
}

// A URL's origin as curl reads it, and the URL written in full.
struct Origin {
  std::string scheme, host, port, url;
};

std::optional<Origin> originOf(const Library& lib, const std::string& base, const std::string* reference) {
  CURLU* u = lib.url();
  if (u == nullptr) return std::nullopt;
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  bool ok = lib.url_set(u, CURLUPART_URL, base.c_str(), kFlags) == CURLUE_OK &&
            (reference == nullptr || lib.url_set(u, CURLUPART_URL, reference->c_str(), kFlags) == CURLUE_OK);
  Origin o;
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* text = nullptr;
    if (lib.url_get(u, which, &text, flags) == CURLUE_OK && text != nullptr) out = text;
    if (text != nullptr) lib.free(text);
  };
  if (ok) {
    part(CURLUPART_SCHEME, 0, o.scheme);
    part(CURLUPART_HOST, 0, o.host);
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, o.port);
    part(CURLUPART_URL, 0, o.url);
  }
  lib.url_cleanup(u);
  if (!ok) return std::nullopt;
  o.scheme = ToLowerASCII(o.scheme);
  o.host = ToLowerASCII(o.host);
  return o;
}

// Watches the header blocks of one transfer. libcurl parses them; at the end
// of each block its reading of the status and of the Location header is
// taken, so the answer is never parsed twice.
class HeaderWatch {
 public:
  HeaderWatch(const Library& lib, const Request& request) : lib_(lib), request_(request) {}

  // False stops the transfer: at the end of a redirect's headers (its body is
  // never read) and, when the caller wants none, of a success's.
  bool line(CURL* easy, std::string_view text) {
    sawHeader = true;
    if (text != "\r\n" && text != "\n") {
      inHeaders = true;
      return true;
    }
    inHeaders = false;
    long code = 0;
    lib_.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return true;  // 1xx answers come before the real one
    status = code;
    finalDone = true;
    if (IsRedirect(code)) {
      // libcurl tells where it would go only once the transfer is over: its
      // own header store gives the first Location, as it would follow it.
      curl_header* location = nullptr;
      if (lib_.easy_header(easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location != nullptr &&
          location->value != nullptr && location->value[0] != '\0') {
        char* current = nullptr;
        lib_.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
        std::string reference = location->value;
        auto to = originOf(lib_, current != nullptr ? current : request_.url, &reference);
        redirect = to ? to->url : reference;
        return false;
      }
    }
    if (code < 400 && request_.skipBody) {
      skipped = true;
      return false;
    }
    return true;
  }

  // Whether libcurl's code is the stop this watch asked for.
  bool stopped() const { return !redirect.empty() || skipped; }

  // The transfer's outcome as an error, or nothing when it went well.
  std::optional<Error> failure(CURLcode code, const char* errorBuffer) const {
    if (stopped()) return std::nullopt;
    if (code != CURLE_OK) return failed(errorBuffer[0] ? errorBuffer : lib_.easy_strerror(code));
    if (!sawHeader || inHeaders || !finalDone) return failed("the answer ended inside its headers");
    return std::nullopt;
  }

  Error failed(const std::string& detail) const { return Error(request_.method + " " + request_.url + ": " + detail); }

  long status = 0;         // of the answer whose headers ended last
  bool sawHeader = false;  // a header line came
  bool inHeaders = false;  // a header block began and has not ended
  bool finalDone = false;  // the headers of an answer that is not interim are in
  bool skipped = false;    // a success whose body the caller does not want
  std::string redirect;    // where a redirect answer leads, as a whole URL

 private:
  const Library& lib_;
  const Request& request_;
};

// The request for the next hop of a redirect from request to target, or the
// error that refuses it: only within the first request's origin.
Result<Request> nextHop(const Library& lib, const Request& first, const Request& request, long status,
                        const std::string& target, int hops) {
  auto failed = [&](const std::string& detail) { return Error(first.method + " " + first.url + ": " + detail); };
  if (hops >= kMaxRedirects) return failed("more than " + std::to_string(kMaxRedirects) + " redirects");
  auto from = originOf(lib, first.url, nullptr);
  auto to = originOf(lib, target, nullptr);
  if (!from || !to || from->scheme != to->scheme || from->host != to->host || from->port != to->port) {
    std::string shown = format::SafeText(to ? to->url : target);
    if (from && to && from->scheme == "https" && to->scheme == "http") {
      return failed("refusing a redirect from https to http: " + shown);
    }
    return failed("refusing a redirect to another origin: " + shown);
  }
  Request next = request;
  next.url = to->url;
  // After 301, 302 and 303 only GET and HEAD stay as they were; anything else
  // becomes a GET without its body.
  if (status != 307 && status != 308 && next.method != "GET" && next.method != "HEAD") {
    next.method = "GET";
    next.body.reset();
    std::erase_if(next.headers, [](const Header& h) { return ToLowerASCII(h.name) == "content-type"; });
  }
  return next;
}

std::optional<Error> badHeader(const Request& request) {
  for (const auto& h : request.headers) {
    if (HasControl(h.name) || HasControl(h.value)) {
      return Error(request.method + " " + request.url + ": the header " + format::SafeText(h.name) +
                   " holds control characters");
    }
  }
  return std::nullopt;
}

class CurlStream : public BodyStream {
 public:
  CurlStream(const Library& lib, const Request& request, const Roots* roots)
      : lib_(lib), request_(request), headers_(lib, request_), watch_(lib, request_) {
    easy_ = lib_.easy_init();
    multi_ = lib_.multi_init();
    errorBuffer_[0] = 0;
    configure(lib_, easy_, request_, headers_, roots, errorBuffer_);
    callbacks(lib_, easy_, onBody, onHeader, this);
    lib_.easy_setopt(easy_, CURLOPT_BUFFERSIZE, kStreamBuffer);
    lib_.multi_add_handle(multi_, easy_);
  }
  ~CurlStream() override {
    lib_.multi_remove_handle(multi_, easy_);
    lib_.easy_cleanup(easy_);
    lib_.multi_cleanup(multi_);
  }

  // Runs the transfer until the headers of the final answer are in; for an
  // error status also until its body is in, within the request's limits.
  Status start() {
    while (!watch_.finalDone && !done_) TOVRA_TRY(step());
    if (done_) {
      if (auto failed = watch_.failure(result_, errorBuffer_)) return *failed;
    }
    status_ = watch_.status;
    if (!watch_.redirect.empty()) {
      finished_ = true;
    } else if (status_ >= 400) {
      readErrorBody();
    }
    return OkStatus();
  }

  long status() const override { return status_; }
  const std::string& redirect() const { return watch_.redirect; }

  Result<size_t> read(char* buffer, size_t size) override {
    if (offset_ == pending_.size() && size > 0 && !finished_) {
      // The transfer writes straight into the caller's buffer; only what
      // does not fit waits in pending_.
      target_ = buffer;
      targetSize_ = size;
      targetUsed_ = 0;
      Status moved = OkStatus();
      while (targetUsed_ == 0 && offset_ == pending_.size() && !done_ && moved.ok()) moved = step();
      target_ = nullptr;
      if (!moved.ok()) return moved.error();
      if (targetUsed_ > 0) return targetUsed_;
    }
    if (offset_ == pending_.size()) {
      if (!finished_ && result_ != CURLE_OK) return watch_.failed(errorBuffer_[0] ? errorBuffer_ : lib_.easy_strerror(result_));
      return size_t{0};
    }
    size_t n = std::min(size, pending_.size() - offset_);
    std::memcpy(buffer, pending_.data() + offset_, n);
    offset_ += n;
    if (offset_ == pending_.size()) {
      pending_.clear();
      offset_ = 0;
    }
    return n;
  }

 private:
  // Collects the body of an error answer into pending_, up to the size and
  // time limits; the stream then ends after it.
  void readErrorBody() {
    auto deadline = std::chrono::steady_clock::now() + request_.errorBodyWait;
    bool timed = request_.errorBodyWait.count() > 0;
    size_t limit = request_.maxErrorBody;
    while (!done_ && (limit == 0 || pending_.size() < limit)) {
      if (timed && std::chrono::steady_clock::now() >= deadline) break;
      if (!step(timed ? std::optional(deadline) : std::nullopt).ok()) break;
    }
    if (limit > 0 && pending_.size() > limit) pending_.resize(limit);
    finished_ = true;
  }

  // Moves the transfer on; waits for the socket only when nothing came, and
  // never past deadline.
  Status step(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    size_t before = pending_.size(), usedBefore = targetUsed_;
    bool headers = watch_.finalDone;
    int running = 0;
    if (lib_.multi_perform(multi_, &running) != CURLM_OK) return watch_.failed("transfer failed");
    int left = 0;
    while (CURLMsg* msg = lib_.multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (!done_ && cancelled(request_)) return watch_.failed("cancelled");
    if (!done_ && pending_.size() == before && targetUsed_ == usedBefore && watch_.finalDone == headers) {
      int wait = 1000;
      if (deadline) {
        auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::clamp<long long>(left_ms.count(), 0, 1000));
      }
      waitOn(lib_, multi_, {cancelFd(request_)}, wait);
    }
    return OkStatus();
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<CurlStream*>(self);
    s->watch_.finalDone = true;
    size_t length = size * count;
    if (s->target_ != nullptr && s->pending_.size() == s->offset_) {
      size_t n = std::min(length, s->targetSize_ - s->targetUsed_);
      std::memcpy(s->target_ + s->targetUsed_, data, n);
      s->targetUsed_ += n;
      data += n;
      length -= n;
    }
    s->pending_.append(data, length);
    return size * count;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<CurlStream*>(self);
    return s->watch_.line(s->easy_, std::string_view(data, size * count)) ? size * count : 0;
  }

  const Library& lib_;
  Request request_;
  Headers headers_;
  HeaderWatch watch_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE];
  std::string pending_;
  size_t offset_ = 0;
  char* target_ = nullptr;
  size_t targetSize_ = 0, targetUsed_ = 0;
  bool done_ = false;
  bool finished_ = false;  // the body was read ahead: nothing comes after pending_
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
};

// Streams read together through one multi handle. Each body goes to the
// events straight from libcurl's buffer, so a slow consumer slows the reading.
class CurlStreamSet : public StreamSet {
 public:
  CurlStreamSet(const Library& lib, const Roots* roots, Events events)
      : lib_(lib), roots_(roots), events_(std::move(events)), multi_(lib.multi_init()) {}
  ~CurlStreamSet() override {
    for (auto& [id, t] : transfers_) drop(*t);
    lib_.multi_cleanup(multi_);
  }

  std::size_t Add(const Request& request) override {
    auto t = std::make_unique<Transfer>();
    t->set = this;
    t->id = next_++;
    t->first = request;
    std::size_t id = t->id;
    if (auto bad = badHeader(request)) {
      finished_.push_back({id, 0, "", *bad});
      return id;
    }
    start(*t, request);
    transfers_.emplace(id, std::move(t));
    return id;
  }

  void Remove(std::size_t id) override {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    drop(*found->second);
    transfers_.erase(found);
  }

  Result<std::size_t> Run(std::chrono::milliseconds wait, int wake) override {
    if (!multi_) return Error("cannot start a transfer");
    activity_ = 0;
    TOVRA_TRY(advance());
    if (activity_ == 0 && finished_.empty() && !transfers_.empty()) {
      int ms = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000));
      auto now = std::chrono::steady_clock::now();
      std::vector<int> fds = {wake};
      for (auto& [id, t] : transfers_) {
        if (t->timed) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t->deadline - now).count();
          ms = std::min(ms, static_cast<int>(std::max<long long>(left, 0)));
        }
        int fd = cancelFd(t->request);
        if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
      }
      waitOn(lib_, multi_, fds, ms);
      TOVRA_TRY(advance());
    }
    // The events may add or remove streams, so they run after the bookkeeping.
    auto finished = std::move(finished_);
    finished_.clear();
    for (const auto& f : finished) events_.ended(f.id, f.status, f.body, f.error);
    return transfers_.size();
  }

 private:
  struct Transfer {
    CurlStreamSet* set = nullptr;
    std::size_t id = 0;
    Request first, request;
    std::unique_ptr<Headers> headers;
    std::unique_ptr<HeaderWatch> watch;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE];
    std::string errorBody;
    int hops = 0;
    bool refused = false;  // the data event turned the body down
    bool timed = false;    // an error body is awaited until deadline
    std::chrono::steady_clock::time_point deadline;
  };
  struct Finished {
    std::size_t id;
    long status;
    std::string body;
    std::optional<Error> error;
  };

  void start(Transfer& t, const Request& request) {
    t.request = request;
    t.headers = std::make_unique<Headers>(lib_, t.request);
    t.watch = std::make_unique<HeaderWatch>(lib_, t.request);
    t.errorBuffer[0] = 0;
    t.easy = lib_.easy_init();
    configure(lib_, t.easy, t.request, *t.headers, roots_, t.errorBuffer);
    callbacks(lib_, t.easy, onBody, onHeader, &t);
    lib_.easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
    lib_.easy_setopt(t.easy, CURLOPT_BUFFERSIZE, kStreamBuffer);
    lib_.multi_add_handle(multi_, t.easy);
  }

  void drop(Transfer& t) {
    if (t.easy == nullptr) return;
    lib_.multi_remove_handle(multi_, t.easy);
    lib_.easy_cleanup(t.easy);
    t.easy = nullptr;
  }

  void finish(Transfer& t, long status, std::string body, std::optional<Error> error) {
    drop(t);
    finished_.push_back({t.id, status, std::move(body), std::move(error)});
    transfers_.erase(t.id);  // t is gone from here on
  }

  Status advance() {
    int running = 0;
    if (lib_.multi_perform(multi_, &running) != CURLM_OK) return Error("log streams: transfer failed");
    int left = 0;
    while (CURLMsg* msg = lib_.multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      lib_.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (t == nullptr) continue;
      ++activity_;
      done(*t, msg->data.result);
    }
    // Error bodies that take too long are cut where they are; cancelled
    // transfers end.
    auto now = std::chrono::steady_clock::now();
    std::vector<Transfer*> late, stopped;
    for (auto& [id, t] : transfers_) {
      if (cancelled(t->request)) {
        stopped.push_back(t.get());
      } else if (t->timed && now >= t->deadline) {
        late.push_back(t.get());
      }
    }
    for (Transfer* t : late) finish(*t, t->watch->status, std::move(t->errorBody), std::nullopt);
    for (Transfer* t : stopped) finish(*t, 0, "", t->watch->failed("cancelled"));
    return OkStatus();
  }

  void done(Transfer& t, CURLcode result) {
    HeaderWatch& watch = *t.watch;
    if (!watch.redirect.empty()) {
      auto next = nextHop(lib_, t.first, t.request, watch.status, watch.redirect, t.hops);
      if (!next.ok()) return finish(t, 0, "", next.error());
      drop(t);
      ++t.hops;
      return start(t, *next);
    }
    if (watch.finalDone && watch.status >= 400) return finish(t, watch.status, std::move(t.errorBody), std::nullopt);
    if (t.refused) return finish(t, watch.status, "", Error("stopped"));
    finish(t, watch.status, "", watch.failure(result, t.errorBuffer));
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    ++t->set->activity_;
    t->watch->finalDone = true;
    if (t->watch->status >= 400) {
      size_t limit = t->request.maxErrorBody;
      if (limit > 0 && t->errorBody.size() + n >= limit) {
        t->errorBody.append(data, limit - t->errorBody.size());
        return 0;  // enough of it
      }
      t->errorBody.append(data, n);
      return n;
    }
    if (!t->set->events_.data(t->id, data, n)) {
      t->refused = true;
      return 0;
    }
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    ++t->set->activity_;
    bool go = t->watch->line(t->easy, std::string_view(data, size * count));
    if (t->watch->finalDone && t->watch->status >= 400 && !t->timed && t->request.errorBodyWait.count() > 0) {
      t->timed = true;
      t->deadline = std::chrono::steady_clock::now() + t->request.errorBodyWait;
    }
    return go ? size * count : 0;
  }

  const Library& lib_;
  const Roots* roots_;
  Events events_;
  CURLM* multi_;
  std::map<std::size_t, std::unique_ptr<Transfer>> transfers_;
  std::vector<Finished> finished_;
  std::size_t next_ = 0;
  long activity_ = 0;
};

// The whole answer of one Do, within the request's body limits.
struct Collected {
  const Request& request;
  HeaderWatch watch;
  CURL* easy;
  std::string body;
  bool tooLarge = false;   // a body below 400 passed maxBody
  bool errorFull = false;  // an error body reached maxErrorBody

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<Collected*>(self);
    size_t n = size * count;
    bool error = c->watch.status >= 400;
    size_t limit = error ? c->request.maxErrorBody : c->request.maxBody;
    if (limit > 0 && c->body.size() + n > limit) {
      c->body.append(data, limit - c->body.size());
      (error ? c->errorFull : c->tooLarge) = true;
      return 0;  // stops the transfer
    }
    c->body.append(data, n);
    return n;
  }
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<Collected*>(self);
    return c->watch.line(c->easy, std::string_view(data, size * count)) ? size * count : 0;
  }
};

class CurlClient : public HttpClient {
 public:
  CurlClient(const Library& lib, std::unique_ptr<Roots> roots) : lib_(lib), roots_(std::move(roots)) {
    easy_ = lib_.easy_init();
    multi_ = lib_.multi_init();
  }
  ~CurlClient() override {
    lib_.easy_cleanup(easy_);
    lib_.multi_cleanup(multi_);
  }

  Result<Response> Do(const Request& request) override {
    if (auto bad = badHeader(request)) return *bad;
    Request hop = request;
    for (int hops = 0;; ++hops) {
      std::string target;
      long status = 0;
      TOVRA_ASSIGN_OR_RETURN(auto response, once(hop, target, status));
      if (target.empty()) return response;
      TOVRA_ASSIGN_OR_RETURN(hop, nextHop(lib_, request, hop, status, target, hops));
    }
  }

  Result<std::unique_ptr<StreamSet>> Streams(StreamSet::Events events) override {
    return std::unique_ptr<StreamSet>(std::make_unique<CurlStreamSet>(lib_, roots_.get(), std::move(events)));
  }

  Result<std::unique_ptr<BodyStream>> Stream(const Request& request) override {
    if (auto bad = badHeader(request)) return *bad;
    Request hop = request;
    for (int hops = 0;; ++hops) {
      auto stream = std::make_unique<CurlStream>(lib_, hop, roots_.get());
      TOVRA_TRY(stream->start());
      if (stream->redirect().empty()) return std::unique_ptr<BodyStream>(std::move(stream));
      TOVRA_ASSIGN_OR_RETURN(hop, nextHop(lib_, request, hop, stream->status(), stream->redirect(), hops));
    }
  }

 private:
  // One request, no redirect followed: a redirect's target comes back in
  // target, with its status.
  Result<Response> once(const Request& request, std::string& target, long& status) {
    if (!easy_ || !multi_) return Error("cannot start a transfer");
    // A reset keeps the open connection for the next request.
    lib_.easy_reset(easy_);
    Headers headers(lib_, request);
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = 0;
    configure(lib_, easy_, request, headers, roots_.get(), errorBuffer);
    Collected answer{request, HeaderWatch(lib_, request), easy_};
    callbacks(lib_, easy_, Collected::onBody, Collected::onHeader, &answer);
    lib_.multi_add_handle(multi_, easy_);
    CURLcode code = perform(request);
    // Back in the multi handle's cache, the connection serves the next request.
    lib_.multi_remove_handle(multi_, easy_);
    lib_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (code == CURLE_ABORTED_BY_CALLBACK) return answer.watch.failed("cancelled");
    if (answer.tooLarge) return answer.watch.failed("the answer is larger than " + SizeText(request.maxBody));
    if (answer.errorFull) code = CURLE_OK;
    if (auto failed = answer.watch.failure(code, errorBuffer)) return *failed;
    target = answer.watch.redirect;
    status = answer.watch.status;
    Response response;
    response.status = answer.watch.status;
    if (!answer.watch.stopped()) response.body = std::move(answer.body);
    return response;
  }

  // Runs the transfer of easy_ to its end, or until the request is cancelled.
  CURLcode perform(const Request& request) {
    for (;;) {
      int running = 0;
      if (lib_.multi_perform(multi_, &running) != CURLM_OK) return CURLE_FAILED_INIT;
      int left = 0;
      while (CURLMsg* msg = lib_.multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) return msg->data.result;
      }
      if (running == 0) return CURLE_FAILED_INIT;
      // No callback of these transfers aborts, so this code says cancelled.
      if (cancelled(request)) return CURLE_ABORTED_BY_CALLBACK;
      waitOn(lib_, multi_, {cancelFd(request)}, 1000);
    }
  }

  const Library& lib_;
  std::unique_ptr<Roots> roots_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> NewHttpClient(const std::string& caPEM) {
  TOVRA_ASSIGN_OR_RETURN(const Library* lib, load());
  std::unique_ptr<Roots> roots;
  if (!caPEM.empty()) {
    roots = std::make_unique<Roots>(*lib);
    roots->parse(caPEM);
    if (roots->empty()) return Error("holds no PEM certificate that could be parsed");
  }
  return std::unique_ptr<HttpClient>(std::make_unique<CurlClient>(*lib, std::move(roots)));
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void escapeByte(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string PathEscape(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  bool dots = segment == "." || segment == "..";
  for (unsigned char c : segment) {
    if (unreserved(c) && !dots) {
      out += static_cast<char>(c);
    } else {
      escapeByte(out, c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (unsigned char c : component) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      escapeByte(out, c);
    }
  }
  return out;
}

}  // namespace tovra::net
