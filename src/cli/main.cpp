// Entry point of the qorv executable.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::puts("qorv 0.1.0");
    return 0;
  }
  std::fputs("Error: no command is available in this build yet\n", stderr);
  return 1;
}
