// Drafting a first project folder from what a repository holds: its
// Dockerfiles, .env files, compose file and Helm hook Jobs. Works on local
// files only and prints nothing; the caller reports what was drafted and
// written. Paths inside a draft are relative to the repository and
// '/'-separated; a repository folder is a path the process can open.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace tovra::draft {

// A migration proposed from a Helm pre-install or pre-upgrade hook Job.
struct HookMigration {
  std::string service;
  std::vector<std::string> command;
  std::map<std::string, std::string> env;
  std::vector<std::string> comments;  // without a final full stop
  std::string file;                   // the template holding the Job
  std::string job;                    // the Job's name
  bool operator==(const HookMigration&) const = default;
};

struct DraftFile {
  std::string path;  // under tovra/
  std::string content;
};

// The survey's result, handed to the writer.
struct InitDraft {
  std::string yaml;
  std::string env;
  std::vector<DraftFile> files;
  std::vector<std::string> secrets;
  std::string compose;
  std::vector<std::string> composeBuilt;
  std::vector<std::string> noPorts;
  std::vector<HookMigration> migrations;
  std::vector<std::string> charts;
  std::vector<std::string> builtNoPorts;
  std::vector<std::string> outside;  // files and folders passed over: they lead out of the repository
  std::vector<std::string> tooLarge;  // files passed over: larger than kMaxReadFile
};

// Whether an --env-file value names a production-like stage (staging, prod,
// live ...), whose env files are never read.
bool NeverReadStage(std::string_view envFile);

// The largest file init reads (a Dockerfile, a .env file, a compose file, a
// file of a Helm chart); a larger one is passed over unread and reported.
inline constexpr std::size_t kMaxReadFile = 8 << 20;

// Surveys folder and returns the draft; writes nothing. Fails only for a
// compose file that is not valid YAML.
Result<InitDraft> draftInit(const std::string& folder, const std::string& envFile);

struct WriteOutcome {
  std::vector<std::string> written;
  std::vector<std::string> skipped;
  std::vector<std::string> skippedFolders;
};

// Writes the draft into folder: tovra/tovra.yaml always, tovra/tovra.env and
// the drafted manifests unless they exist (or with force), never into a
// folder that already holds a chart or a kustomization. A link where a
// folder of the draft goes fails with linkText, its "%s" standing for the
// link's path (escaped).
Result<WriteOutcome> writeDraft(const std::string& folder, const InitDraft& draft, bool force,
                                std::string_view linkText);

}  // namespace tovra::draft
