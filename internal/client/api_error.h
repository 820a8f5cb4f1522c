// The server's error answer: a message code with parameters and causes, which
// the root command renders in the user's language.
#pragma once

#include <string>
#include <vector>

#include "internal/base/result.h"
#include "pkg/i18n/i18n.h"

namespace tovra::client {

class APIError : public ErrorDetail {
 public:
  int Status = 0;
  std::string Code;
  i18n::Params Params;
  std::vector<i18n::Cause> Causes;

  // "CODE (HTTP STATUS)", where a command embeds the error in another message.
  std::string text() const { return Code + " (HTTP " + std::to_string(Status) + ")"; }
  // An error value carrying this one.
  Error toError() const { return Error(text(), std::make_shared<APIError>(*this)); }
};

}  // namespace tovra::client
