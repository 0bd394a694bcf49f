# cmake -DBIN=board.bin -DOUT=firmware_image.cpp -P embed.cmake: the ROM image as a
# C++ array for the simulated board.
file(READ ${BIN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Made by firmware/embed.cmake from board.bin: do not edit.\n"
  "#include \"firmware/firmware.h\"\n\nnamespace firmware {\n\n"
  "const uint8_t kImage[] = {\n  ${bytes}\n};\nconst size_t kImageSize = ${size};\n\n"
  "}  // namespace firmware\n")
file(RENAME ${OUT}.tmp ${OUT})
