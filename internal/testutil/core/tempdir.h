// A folder of its own for one test, removed with everything in it afterwards
// (folders a test made unreadable included).
#pragma once

#include <sys/types.h>

#include <string>

namespace tovra::testutil {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of relative below the folder.
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file below the folder, creating its parents; returns its path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  void mkdir(const std::string& relative) const;
  // A link at relative pointing to target (taken as written).
  void link(const std::string& target, const std::string& relative) const;
  void fifo(const std::string& relative) const;
  void chmod(const std::string& relative, mode_t mode) const;

 private:
  std::string path_;
};

// Permission bits stop nobody who runs as root.
bool PermissionsApply();

}  // namespace tovra::testutil
