// The platform's proposal for deploying a connected repository, as app scan
// receives and prints it.
#pragma once

#include <string>

#include "internal/client/records.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

using scanReason = client::ScanReason;
using scanService = client::ScanService;
using scanEntrypoint = client::ScanEntrypoint;
using scanProposal = client::ScanProposal;

// The reason's Arabic text in Arabic output when it has one, else its English text.
std::string_view reasonText(const ui::Printer& printer, const scanReason& reason);

// What the proposal deploys, its entry point, its reasons, its services and the
// questions left for the user, on the printer's output.
void printProposal(const ui::Printer& printer, const scanProposal& proposal);

}  // namespace tovra::cmd
