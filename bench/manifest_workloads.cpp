// Times ManifestWorkloads over a folder of manifests (made by
// bench/gen_manifests) against libyaml's bare event parse of the same bytes,
// and prints the throughput and peak memory of each. Every measurement runs
// in a child process of its own, so that peak memory is its own.
//
// Usage: manifest_workloads FOLDER [RUNS]
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/yaml/node.h"
#include "pkg/tovraspec/workloads.h"

namespace {

// Appends the path of each entry below folder that is not a directory, depth first. Names are
// sorted at each level because readdir gives them in no fixed order. A folder that cannot be
// opened adds nothing.
void collect(const std::string& folder, std::vector<std::string>& files) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Closed before the recursion, so a deep tree holds only one directory handle open at a time.
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links: a link to a folder is listed as a file and not walked, so a
    // cycle of links cannot recurse forever.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect(path, files);
    } else {
      files.push_back(path);
    }
  }
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every event of every document; returns the number of events.
std::size_t bareParse(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  // The parser reads text in place without copying it, so text must outlive the parser.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t events = 0;
  for (;;) {
    yaml_event_t event;
    // A syntax error ends the loop early; the events before it still count.
    if (!yaml_parser_parse(&parser, &event)) break;
    ++events;
    // The type is read first because yaml_event_delete clears the event.
    bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return events;
}

// The two fields may come from different runs: seconds is the least time, peak_kb the highest
// ru_maxrss, which Linux counts in kilobytes.
struct Measure {
  double seconds;
  long peak_kb;
};

// Runs work in a child `runs` times and keeps the fastest run. work returns
// the seconds it measured, which the child sends back through a pipe.
Measure inChild(const std::function<double()>& work, int runs) {
  double best = 1e300;
  long peak = 0;
  for (int r = 0; r < runs; ++r) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // The child starts with a copy of the parent's memory, so work can use all it has captured;
    // only the time has to be sent back.
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      double s = work();
      if (write(fds[1], &s, sizeof s) != sizeof s) _exit(1);
      // _exit skips the flush of stdio, whose buffer the child inherited; exit could print the
      // parent's pending lines a second time.
      _exit(0);
    }
    // While the parent held this end open, a child that died without writing would leave the read
    // below waiting forever. Closed, the read gets end of file and the short count aborts the
    // benchmark.
    close(fds[1]);
    double s = 0;
    if (read(fds[0], &s, sizeof s) != sizeof s) std::abort();
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would give
    // the largest of all children so far.
    wait4(pid, &status, 0, &usage);
    best = std::min(best, s);
    peak = std::max(peak, usage.ru_maxrss);
  }
  return {best, peak};
}

}  // namespace

// Measures the same files in three ways, each through inChild and then report, and ends with the
// ratio of the third to the first.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: manifest_workloads FOLDER [RUNS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  // atoi gives 0 for text that is no number, and max lifts that to 1. Without a run, best would
  // stay at 1e300.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<std::string> files;
  collect(folder, files);
  double bytes = 0;
  for (const std::string& f : files) {
    struct stat st;
    // stat follows links, unlike the lstat in collect, so a linked file counts with the size of
    // the bytes slurp reads.
    if (stat(f.c_str(), &st) == 0) bytes += static_cast<double>(st.st_size);
  }
  const double mb = bytes / 1e6;
  std::printf("%zu files, %.1f MB\n", files.size(), mb);

  // Runs in the parent, so the count is there for each later child to check its own result
  // against.
  std::size_t workloads = tovra::spec::ManifestWorkloads(folder).size();  // warms the page cache too
  std::printf("%zu workloads\n", workloads);

  // Returns the throughput it prints, for the ratio at the end: 50 MB in 0.25 s gives 200 MB/s.
  auto report = [&](const char* what, Measure m) {
    std::printf("%-44s %8.1f MB/s  %8.3f s  peak %6.1f MB\n", what, mb / m.seconds, m.seconds, m.peak_kb / 1024.0);
    return mb / m.seconds;
  };

  auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  // libyaml alone, events only: the bytes are read before the clock starts.
  double bare = report("libyaml bare event parse (bytes in memory)", inChild(
                                                                          [&] {
                                                                            // All texts are held at once, so the peak of this
                                                                            // measurement includes the whole input.
                                                                            std::vector<std::string> texts;
                                                                            for (const auto& f : files) texts.push_back(slurp(f));
                                                                            auto start = std::chrono::steady_clock::now();
                                                                            std::size_t events = 0;
                                                                            for (const auto& t : texts) events += bareParse(t);
                                                                            // Even an empty text yields a stream start and a
                                                                            // stream end, so zero means that there was no file
                                                                            // to parse.
                                                                            if (events == 0) std::abort();
                                                                            return since(start);
                                                                          },
                                                                          runs));

  // The YAML layer's tree of every document, for reference.
  report("tovra_yaml tree of every document", inChild(
                                                  [&] {
                                                    std::vector<std::string> texts;
                                                    for (const auto& f : files) texts.push_back(slurp(f));
                                                    auto start = std::chrono::steady_clock::now();
                                                    std::size_t docs = 0;
                                                    for (const auto& t : texts) {
                                                      // The tree is freed before the next text is parsed,
                                                      // so the peak covers all the texts but only one
                                                      // file's tree at a time.
                                                      auto all = tovra::yaml::ParseAll(t);
                                                      // A text that fails to parse adds no documents,
                                                      // though its time still counts.
                                                      if (all.ok()) docs += all->size();
                                                    }
                                                    if (docs == 0) std::abort();
                                                    return since(start);
                                                  },
                                                  runs));

  // The whole operation: walking, reading and reading the documents.
  double whole = report("ManifestWorkloads (walk, read, parse)", inChild(
                                                                     [&] {
                                                                       auto start = std::chrono::steady_clock::now();
                                                                       auto found = tovra::spec::ManifestWorkloads(folder);
                                                                       // A different count from the parent's would mean
                                                                       // that the timed work was not the same.
                                                                       if (found.size() != workloads) std::abort();
                                                                       return since(start);
                                                                     },
                                                                     runs));
  // Both rates are over the same bytes, so this compares times: 90 MB/s against 120 MB/s prints
  // 75%.
  std::printf("ManifestWorkloads / bare parse: %.0f%%\n", 100.0 * whole / bare);
  return 0;
}
