// The reference for start-up time: a C++ program that prints one line.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
