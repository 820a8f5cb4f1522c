/*
 * Gives a test its own uniquely named folder and fills it with files, links, pipes and permission
 * bits. Relative names are resolved below that folder, and the destructor removes the whole tree.
 */
#include "internal/testutil/core/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovra::testutil {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the name needs a writable buffer, which then holds the
  // real path.
  std::string pattern = (fs::temp_directory_path() / "tovra-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made unreadable by a test must be opened again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator steps into the folder, so the walk can enter it. Both is_directory
    // and chmod follow links; without the symlink test, a folder outside the tree could have its
    // mode changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(full, std::ios::binary) << content;
  return full.string();
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(at(relative)); }

void TempDir::link(const std::string& target, const std::string& relative) const {
  fs::path p = at(relative);
  fs::create_directories(p.parent_path());
  fs::create_symlink(target, p);
}

void TempDir::fifo(const std::string& relative) const {
  fs::path p = at(relative);
  fs::create_directories(p.parent_path());
  ::mkfifo(p.c_str(), 0644);
}

void TempDir::chmod(const std::string& relative, mode_t mode) const { ::chmod(at(relative).c_str(), mode); }

bool PermissionsApply() { return ::geteuid() != 0; }

}  // namespace tovra::testutil
