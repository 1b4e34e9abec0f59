#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("Quillora 1.0.0-rc.2");
    return 0;
  }
  std::puts("Quillora 1.0.0-rc.2");
  return 0;
}
