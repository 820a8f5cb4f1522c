// The Deployments and StatefulSets in a folder of Kubernetes manifests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::spec {

struct Workload {
  std::string name;       // metadata.name
  std::int32_t port = 0;  // the first container port, 0 when there is none

  friend bool operator==(const Workload&, const Workload&) = default;
};

// Every Deployment and StatefulSet with a name in the .yaml, .yml and .json
// files (any letter case) at any depth under folder (a path of this system),
// sorted by name. Files are cut into documents at each line feed followed by
// "---". A document that does not read, or whose needed keys have the wrong
// type, is passed over, and so is whatever cannot be read (a file larger
// than kMaxFolderFile among them); links to folders
// are not followed. A name may appear more than once. When repository is
// given, a file reached through a link that leads out of it is passed over
// too, unread.
std::vector<Workload> ManifestWorkloads(const std::string& folder, const std::string& repository = {});

// The workloads of one file's bytes, in file order.
void appendWorkloads(std::string_view data, std::vector<Workload>& out);

}  // namespace tovra::spec
