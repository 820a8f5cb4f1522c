// A loopback HTTPS server for timing one API request end to end: it answers
// every GET of an environment at once. Prints its address and the CA file,
// then serves until standard input closes.
#include <iostream>
#include <string>

#include "internal/testutil/fake/server.h"

int main(int argc, char** argv) {
  int replies = argc > 1 ? std::stoi(argv[1]) : 2000;
  tovra::testutil::TestCA ca;
  tovra::testutil::FakeServer server(ca);
  const std::string environment =
      R"({"name":"demo","workspace":"team","application":"shop","owner":"ana@example.com","phase":"Ready",)"
      R"("namespace":"tovra-demo","previewUrl":"https://demo.preview.example.com",)"
      R"("services":[{"name":"api","mode":"copy","image":"img:1","ready":true}]})";
  for (int i = 0; i < replies; ++i) {
    server.expectPrefix("GET", "/api/v1/environments/team/demo").json(environment);
  }
  std::cout << server.url() << "\n" << ca.caFile() << "\n" << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
