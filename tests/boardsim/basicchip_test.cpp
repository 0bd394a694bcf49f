// The interpreter board's image files and the adapter latency of `--latency`.
#include <gtest/gtest.h>

#include <filesystem>

#include "boardsim/basicchip.h"
#include "boardsim/usbline.h"
#include "platform/files/files.h"
#include "platform/process.h"

using namespace tools;

namespace {

TEST(BasicImage, IntelHexRecordsBecomeTheCodeMemory) {
  std::vector<uint8_t> image;
  std::string error;
  // two data records with a gap between them, then the end
  ASSERT_TRUE(ParseIntelHex(":03000000020030CB\r\n:02003000E4F5F5\r\n:00000001FF\r\n", 8192,
                            image, error))
      << error;
  ASSERT_EQ(image.size(), 0x32u);
  EXPECT_EQ(image[0], 0x02);
  EXPECT_EQ(image[2], 0x30);
  EXPECT_EQ(image[3], 0xFF) << "a gap reads as an empty EPROM";
  EXPECT_EQ(image[0x31], 0xF5);

  struct Bad { const char* text; const char* error; };
  const Bad bad[] = {
      {":03000000020030CC\n:00000001FF\n", "line 1: wrong checksum"},
      {":0300000002003\n", "line 1: not an Intel HEX record"},
      {":020000000102\n:00000001FF\n", "line 1: not an Intel HEX record"},  // count 2, 1 byte
      {":03000000020030CB\n", "no end record"},
      {":01200000AA35\n:00000001FF\n", "line 1: data beyond the code memory"},
      {":020000040000FA\n:00000001FF\n", "line 1: record type 4"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ParseIntelHex(b.text, 8192, image, error)) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << ": " << error;
  }
}

TEST(BasicImage, RawFilesUpTo8KbAreTakenAsTheyAre) {
  std::string error;
  const std::string dir = platform::MakePrivateFolder("vk-basicimage-", error);
  ASSERT_FALSE(dir.empty()) << error;
  const std::string raw = dir + "/BASIC52.BIN", big = dir + "/big.bin", none = dir + "/none";
  ASSERT_TRUE(platform::SaveFile(raw, std::string(8192, '\x5A'), error));
  ASSERT_TRUE(platform::SaveFile(big, std::string(8193, '\0'), error));
  std::vector<uint8_t> image;
  ASSERT_TRUE(LoadBasicImage(raw, image, error)) << error;
  EXPECT_EQ(image, std::vector<uint8_t>(8192, 0x5A));
  EXPECT_FALSE(LoadBasicImage(big, image, error));
  EXPECT_EQ(error, big + ": 8193 bytes; the interpreter's code memory 0000h-1FFFh holds 8192");
  EXPECT_FALSE(LoadBasicImage(none, image, error));
  EXPECT_NE(error.find(none), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// An adapter holds what the board sends until its latency timer runs out (counted from
// the first byte held) or a packet's 62 bytes are there, and hands it over in one piece.
TEST(UsbLine, HoldsBytesUntilTheTimerOrAFullPacket) {
  UsbLine u;
  UsbLineInit(u, 16000);
  UsbLinePut(u, "PRINT", false, 1000);
  UsbLinePut(u, " 1", true, 5000);
  EXPECT_EQ(UsbLineDueUs(u), 17000);
  EXPECT_TRUE(UsbLineTake(u, 16999).empty());
  std::deque<UsbPiece> out = UsbLineTake(u, 17000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].bytes + out[1].bytes, "PRINT 1");
  EXPECT_FALSE(out[0].pcFormat);
  EXPECT_TRUE(out[1].pcFormat);
  EXPECT_EQ(UsbLineDueUs(u), -1);

  UsbLinePut(u, std::string(61, 'x'), false, 20000);
  EXPECT_EQ(UsbLineDueUs(u), 36000);
  UsbLinePut(u, "y", false, 21000);  // the packet is full: it goes now
  EXPECT_EQ(UsbLineDueUs(u), 21000);
  EXPECT_EQ(UsbLineTake(u, 21000).size(), 2u);
}

}  // namespace
