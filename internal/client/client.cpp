/*
 * Turns API calls into HTTP requests, and answers into values or errors. NewWithCA sets up http_,
 * which the requests go through. Do writes the JSON body, hands it to Send and parses the answer,
 * while Stream sends what StreamRequest builds and returns the open stream. In both paths a status
 * of 400 or more goes through DecodeAPIError, so callers find the same APIError detail.
 */
#include "internal/client/client.h"

#include "internal/base/strings.h"
#include "internal/format/json.h"
#include "internal/net/ca.h"

namespace tovra::client {

Result<Client> Client::NewWithCA(const std::string& server, const std::string& token, const std::string& caFile,
                                 const std::string& caPath) {
  Client c;
  c.BaseURL = server;
  while (!c.BaseURL.empty() && c.BaseURL.back() == '/') c.BaseURL.pop_back();
  c.Token = token;
  std::string pem;
  if (!caFile.empty()) {
    TOVRA_ASSIGN_OR_RETURN(pem, net::ReadCAFile(caFile, caPath));
  }
  TOVRA_ASSIGN_OR_RETURN(c.http_, net::NewHttpClient(pem));
  return c;
}

// A body that is no JSON object, does not read cleanly or has no code still gives an error, under
// a general code. withDetail then keeps the trimmed body as a parameter.
APIError DecodeAPIError(long status, const std::string& body, bool withDetail) {
  APIError e;
  e.Status = static_cast<int>(status);
  auto document = ParseJSON(body);
  bool decoded = false;
  if (document.ok() && document->is_object()) {
    Reader r(*document, "error");
    r.text("code", e.Code);
    r.textMap("params", e.Params);
    std::optional<std::vector<i18n::Cause>> causes;
    r.list("causes", causes, [](Reader& cr, i18n::Cause& c) {
      cr.text("field", c.Field);
      cr.text("code", c.Code);
      cr.textMap("params", c.Params);
    });
    if (causes) e.Causes = std::move(*causes);
    decoded = r.ok();
  }
  if (!decoded || e.Code.empty()) {
    e.Code = "tovra.api.internal";
    if (withDetail) e.Params = {{"detail", std::string(TrimSpace(body))}};
  }
  return e;
}

// An empty optional means no body was wanted or the status was 204; an empty body under another
// status is an empty string.
Result<std::optional<std::string>> Client::Send(const std::string& method, const std::string& path,
                                                const std::optional<std::string>& body, bool wantBody) {
  net::Request request;
  request.method = method;
  request.url = BaseURL + "/api/v1" + path;
  request.timeout = Timeout;
  request.maxBody = MaxAnswer;
  request.maxErrorBody = MaxErrorAnswer;
  request.skipBody = !wantBody;
  request.cancel = Cancel;
  if (body) {
    request.body = *body;
    request.headers.push_back({"Content-Type", "application/json"});
  }
  if (!Token.empty()) request.headers.push_back({"Authorization", "Bearer " + Token});
  TOVRA_ASSIGN_OR_RETURN(auto response, http_->Do(request));
  // Checked before wantBody, so a refused call fails even when the caller ignores the answer.
  if (response.status >= 400) return DecodeAPIError(response.status, response.body, true).toError();
  if (response.status == 204 || !wantBody) return std::optional<std::string>();
  return std::optional<std::string>(std::move(response.body));
}

// True only when out was filled; false leaves it untouched.
Result<bool> Client::Do(const std::string& method, const std::string& path, const ordered_json* body, json* out) {
  std::optional<std::string> text;
  if (body != nullptr) {
    TOVRA_ASSIGN_OR_RETURN(text, format::WriteJSON(*body, 0));
  }
  TOVRA_ASSIGN_OR_RETURN(std::optional<std::string> answer, Send(method, path, text, out != nullptr));
  if (out == nullptr || !answer) return false;
  TOVRA_ASSIGN_OR_RETURN(*out, ParseJSON(*answer));
  return true;
}

net::Request Client::StreamRequest(const std::string& path) const {
  net::Request request;
  request.url = BaseURL + "/api/v1" + path;
  request.headers.push_back({"Authorization", "Bearer " + Token});
  request.maxErrorBody = MaxErrorAnswer;
  // Timeout bounds the wait for an error's body here; request.timeout, which Send sets, keeps its
  // default.
  request.errorBodyWait = Timeout;
  request.cancel = Cancel;
  return request;
}

Result<std::unique_ptr<net::StreamSet>> Client::Streams(net::StreamSet::Events events) {
  return http_->Streams(std::move(events));
}

Result<std::unique_ptr<net::BodyStream>> Client::Stream(const std::string& path) {
  TOVRA_ASSIGN_OR_RETURN(auto stream, http_->Stream(StreamRequest(path)));
  if (stream->status() >= 400) {
    std::string body;
    char buffer[16384];
    for (;;) {
      auto n = stream->read(buffer, sizeof buffer);
      // A failed read ends the loop like the end of the body, so the status is still reported with
      // whatever text arrived.
      if (!n.ok() || *n == 0) break;
      body.append(buffer, *n);
    }
    return DecodeAPIError(stream->status(), body, false).toError();
  }
  return stream;
}

}  // namespace tovra::client
