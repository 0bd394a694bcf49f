// standin_image FILE: writes the stand-in interpreter (basicstandin.h) as an 8 KB image
// of code memory 0000h-1FFFh, filled up with 00h, in the form romdump writes
// BASIC52.BIN: what `boardsim basic --rom FILE` runs, for the scripts that check and
// time the PC programs against an interpreter on the core (bench/basic_standin.sh,
// scripts/basic52check.sh) without a real image.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/basicstandin.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: standin_image FILE\n");
    return 2;
  }
  std::string error;
  std::vector<uint8_t> image = chiptest::BasicStandIn(error);
  if (image.empty()) {
    std::fprintf(stderr, "standin_image: %s\n", error.c_str());
    return 1;
  }
  image.resize(8192, 0);
  if (!platform::SaveFile(argv[1], std::string(image.begin(), image.end()), error)) {
    std::fprintf(stderr, "standin_image: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
