// The platform's proposal for deploying a connected repository, as app scan
// receives and prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/client/records.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

// One conclusion or open question, in both languages.
struct scanReason {
  std::string Code, EN, AR, Path;
};

struct scanService {
  std::string Name, Image, BuildContext, Dockerfile;
  std::optional<std::vector<int32_t>> Ports;
  bool Shared = false;
  std::string Language, Confidence;
  std::optional<std::vector<scanReason>> Reasons;
};

struct scanEntrypoint {
  std::string Service;
  int32_t Port = 0;
};

// Lists the server sent as null, or left out, stay absent: the JSON form
// writes them as null.
struct scanProposal {
  std::string Kind, Path, Confidence;
  std::optional<std::vector<scanService>> Services;
  std::optional<scanEntrypoint> Entrypoint;
  std::optional<std::vector<scanReason>> Reasons, Questions;
};

// The reason's Arabic text in Arabic output when it has one, else its English text.
std::string_view reasonText(const ui::Printer& printer, const scanReason& reason);

// The proposal as JSON with every member, in the order above.
client::ordered_json toJSON(const scanProposal& proposal);

// What the proposal deploys, its entry point, its reasons, its services and the
// questions left for the user, on the printer's output.
void printProposal(const ui::Printer& printer, const scanProposal& proposal);

}  // namespace tovra::cmd
