#include "tuikit/inputfield.h"

namespace tuikit {

void InitInputField() {}

void EditField(std::string&, int) {}

bool IsFieldWordChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 128 && c <= 154) || c == 225;
}

}  // namespace tuikit
