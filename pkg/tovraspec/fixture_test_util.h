// Small folders on disk for the loading tests, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tovra::spec::testing {

class Fixture {
 public:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovraspec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~Fixture() {
    std::error_code ec;
    // Folders made unreadable by a test must be opened again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file, making its parents.
  void write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = at(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }
  // A link at relative pointing to target (taken as written).
  void link(const std::string& target, const std::string& relative) const {
    std::filesystem::path p = at(relative);
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
  }
  void fifo(const std::string& relative) const {
    std::filesystem::path p = at(relative);
    std::filesystem::create_directories(p.parent_path());
    ::mkfifo(p.c_str(), 0644);
  }
  void chmod(const std::string& relative, mode_t mode) const { ::chmod(at(relative).c_str(), mode); }

 private:
  std::string path_;
};

// Permission bits stop nobody who runs as root.
inline bool permissionsApply() { return ::geteuid() != 0; }

}  // namespace tovra::spec::testing
