// The libcurl transport, bound at run time with dlopen: loading libcurl and the
// TLS libraries behind it costs more than a whole local command.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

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
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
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

  X509_STORE_t* (*SSL_CTX_get_cert_store)(const SSL_CTX_t*);
  int (*X509_STORE_add_cert)(X509_STORE_t*, X509_t*);
  X509_t* (*PEM_read_bio_X509)(BIO_t*, X509_t**, void*, void*);
  BIO_t* (*BIO_new_mem_buf)(const void*, int);
  int (*BIO_free)(BIO_t*);
  void (*X509_free)(X509_t*);
  void (*ERR_clear_error)();
};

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
              bind(curl, "curl_easy_setopt", lib.easy_setopt) && bind(curl, "curl_easy_perform", lib.easy_perform) &&
              bind(curl, "curl_easy_getinfo", lib.easy_getinfo) &&
              bind(curl, "curl_easy_cleanup", lib.easy_cleanup) && bind(curl, "curl_easy_reset", lib.easy_reset) &&
              bind(curl, "curl_easy_strerror", lib.easy_strerror) &&
              bind(curl, "curl_slist_append", lib.slist_append) &&
              bind(curl, "curl_slist_free_all", lib.slist_free_all) && bind(curl, "curl_multi_init", lib.multi_init) &&
              bind(curl, "curl_multi_add_handle", lib.multi_add_handle) &&
              bind(curl, "curl_multi_remove_handle", lib.multi_remove_handle) &&
              bind(curl, "curl_multi_perform", lib.multi_perform) && bind(curl, "curl_multi_poll", lib.multi_poll) &&
              bind(curl, "curl_multi_info_read", lib.multi_info_read) &&
              bind(curl, "curl_multi_cleanup", lib.multi_cleanup) &&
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

size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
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
  lib.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  lib.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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

Error transferError(const Library& lib, const Request& request, CURLcode code, const char* errorBuffer) {
  std::string detail = errorBuffer[0] ? errorBuffer : lib.easy_strerror(code);
  return Error(request.method + " " + request.url + ": " + detail);
}

class CurlStream : public BodyStream {
 public:
  CurlStream(const Library& lib, const Request& request, const Roots* roots)
      : lib_(lib), request_(request), headers_(lib, request_) {
    easy_ = lib_.easy_init();
    multi_ = lib_.multi_init();
    errorBuffer_[0] = 0;
    configure(lib_, easy_, request_, headers_, roots, errorBuffer_);
    lib_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
    lib_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    lib_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
    lib_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    lib_.multi_add_handle(multi_, easy_);
  }
  ~CurlStream() override {
    lib_.multi_remove_handle(multi_, easy_);
    lib_.easy_cleanup(easy_);
    lib_.multi_cleanup(multi_);
  }

  // Runs the transfer until the headers of the final answer are in.
  Status start() {
    while (!headersDone_ && !done_) TOVRA_TRY(step());
    if (done_ && result_ != CURLE_OK) return transferError(lib_, request_, result_, errorBuffer_);
    lib_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
    return OkStatus();
  }

  long status() const override { return status_; }

  Result<size_t> read(char* buffer, size_t size) override {
    if (offset_ == pending_.size() && size > 0) {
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
      if (result_ != CURLE_OK) return transferError(lib_, request_, result_, errorBuffer_);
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
  // Moves the transfer on; waits for the socket only when nothing came.
  Status step() {
    size_t before = pending_.size(), usedBefore = targetUsed_;
    bool headers = headersDone_;
    int running = 0;
    if (lib_.multi_perform(multi_, &running) != CURLM_OK) {
      return Error(request_.method + " " + request_.url + ": transfer failed");
    }
    int left = 0;
    while (CURLMsg* msg = lib_.multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (!done_ && pending_.size() == before && targetUsed_ == usedBefore && headersDone_ == headers) {
      lib_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    return OkStatus();
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<CurlStream*>(self);
    s->headersDone_ = true;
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

  // Tells the end of the final header block from that of a redirect or an
  // interim answer.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<CurlStream*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      auto space = line.find(' ');
      s->lineStatus_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
      bool interim = s->lineStatus_ < 200 || (s->lineStatus_ >= 300 && s->lineStatus_ < 400);
      if (!interim) s->headersDone_ = true;
    }
    return size * count;
  }

  const Library& lib_;
  Request request_;
  Headers headers_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE];
  std::string pending_;
  size_t offset_ = 0;
  char* target_ = nullptr;
  size_t targetSize_ = 0, targetUsed_ = 0;
  bool headersDone_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
  int lineStatus_ = 0;
};

class CurlClient : public HttpClient {
 public:
  CurlClient(const Library& lib, std::unique_ptr<Roots> roots) : lib_(lib), roots_(std::move(roots)) {
    easy_ = lib_.easy_init();
  }
  ~CurlClient() override { lib_.easy_cleanup(easy_); }

  Result<Response> Do(const Request& request) override {
    if (!easy_) return Error("cannot start a transfer");
    // A reset keeps the open connection for the next request.
    lib_.easy_reset(easy_);
    Headers headers(lib_, request);
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = 0;
    configure(lib_, easy_, request, headers, roots_.get(), errorBuffer);
    Response response;
    lib_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, appendBody);
    lib_.easy_setopt(easy_, CURLOPT_WRITEDATA, &response.body);
    CURLcode code = lib_.easy_perform(easy_);
    lib_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (code != CURLE_OK) return transferError(lib_, request, code, errorBuffer);
    lib_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

  Result<std::unique_ptr<BodyStream>> Stream(const Request& request) override {
    auto stream = std::make_unique<CurlStream>(lib_, request, roots_.get());
    TOVRA_TRY(stream->start());
    return std::unique_ptr<BodyStream>(std::move(stream));
  }

 private:
  const Library& lib_;
  std::unique_ptr<Roots> roots_;
  CURL* easy_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> NewHttpClient(const std::string& caPEM) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  std::unique_ptr<Roots> roots;
  if (!caPEM.empty()) {
    roots = std::make_unique<Roots>(**lib);
    roots->parse(caPEM);
    if (roots->empty()) return Error("holds no PEM certificate that could be parsed");
  }
  return std::unique_ptr<HttpClient>(std::make_unique<CurlClient>(**lib, std::move(roots)));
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
