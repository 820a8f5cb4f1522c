// The API client: JSON requests under /api/v1 with the bearer token, streamed
// reads, and the server's error answers decoded into APIError.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/base/result.h"
#include "internal/client/api_error.h"
#include "internal/client/records.h"
#include "internal/net/http.h"

namespace tovra::client {

class Client {
 public:
  // A client of server (trailing "/" removed) with token. caFile, when not
  // empty, is a PEM file whose certificates are trusted besides the system's.
  // caPath is where the process opens it (caFile as the user wrote it is what
  // messages show).
  static Result<Client> NewWithCA(const std::string& server, const std::string& token, const std::string& caFile,
                                  const std::string& caPath);

  std::string BaseURL;
  std::string Token;
  // Limit for each JSON request, connection to last byte; also for reading
  // the error answer of a stream.
  std::chrono::milliseconds Timeout{60000};
  // Longest answer body read: a longer JSON answer fails; of an error answer
  // only the first MaxErrorAnswer bytes are read and decoded.
  std::size_t MaxAnswer = 64 * 1024 * 1024;
  std::size_t MaxErrorAnswer = 1024 * 1024;
  // When fired, every request and stream of this client ends at once.
  std::shared_ptr<net::CancelToken> Cancel;

  // Sends method to path (below /api/v1, query included) with the body text
  // as JSON when given, and returns the answer's body text; nothing for a
  // 204, or when wantBody is false (the body of a success is then never
  // read). A status of 400 or above is an APIError.
  Result<std::optional<std::string>> Send(const std::string& method, const std::string& path,
                                          const std::optional<std::string>& body, bool wantBody = true);

  // Sends method to path (below /api/v1, query included) with body as JSON
  // when given. On success out (when given) receives the decoded answer; the
  // result tells whether it did (a 204 leaves it alone). Without out the body
  // of a success is never read. A status of 400 or above is an APIError.
  Result<bool> Do(const std::string& method, const std::string& path, const ordered_json* body, json* out);

  // Do with the answer decoded into a record by read(Reader&, T&).
  template <class T>
  Status Do(const std::string& method, const std::string& path, const ordered_json* body, T& record,
            const char* what) {
    json document;
    auto got = Do(method, path, body, &document);
    if (!got.ok()) return got.error();
    if (!*got) return OkStatus();
    auto decoded = Decode<T>(document, what, [](Reader& r, T& t) { read(r, t); });
    if (!decoded.ok()) return decoded.error();
    record = std::move(*decoded);
    return OkStatus();
  }

  // A GET of path whose body the caller reads as it arrives, with no time limit.
  Result<std::unique_ptr<net::BodyStream>> Stream(const std::string& path);
  // The request Stream sends for path, for adding to a set of streams.
  net::Request StreamRequest(const std::string& path) const;
  // An empty set of streams on this client's transport.
  Result<std::unique_ptr<net::StreamSet>> Streams(net::StreamSet::Events events);

 private:
  std::shared_ptr<net::HttpClient> http_;
};

// The APIError of an answer with status >= 400 and its body. withDetail keeps
// the body's text as the "detail" parameter when it is not an error record.
APIError DecodeAPIError(long status, const std::string& body, bool withDetail);

}  // namespace tovra::client
