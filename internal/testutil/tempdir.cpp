/*
 * Creates a uniquely named folder under the system's temporary directory, reads and writes files
 * below it, and deletes the whole tree on destruction.
 */
#include "internal/testutil/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovra::testutil {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovra-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  // The path must really be relative: joining an absolute one would discard the folder.
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full.string();
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace tovra::testutil
