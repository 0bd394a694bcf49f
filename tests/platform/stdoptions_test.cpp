// The options every program answers alike, and the listing of serial devices on a
// folder tree that stands in for /dev and /sys.
#include "platform/stdoptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/serial/port.h"
#include "platform/serial/portlist.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

TEST(StandardOptions, TakesItsOwnAndLeavesTheProgramsParameters) {
  struct Case {
    std::vector<std::string> args;
    bool takesPort;
    bool ok;
    std::vector<std::string> rest;
    std::string port;
    const char* error;
  };
  const Case cases[] = {
      {{"2", "--port", "/dev/ttyUSB0", "P3", "PROG"}, true, true, {"2", "P3", "PROG"}, "/dev/ttyUSB0", ""},
      {{"--port=/dev/ttyACM1", "M"}, true, true, {"M"}, "/dev/ttyACM1", ""},
      // After "--" every word is the program's, even one that looks like an option.
      {{"--", "--help", "x"}, true, true, {"--help", "x"}, "", ""},
      {{"--port"}, true, false, {}, "", "--port needs a device"},
      {{"--port="}, true, false, {}, "", "--port needs a device"},
      {{"--bogus", "1"}, true, false, {}, "", "unknown option --bogus"},
      // A program without a port knows neither --port nor --list-ports.
      {{"--port", "/dev/ttyS0"}, false, false, {}, "", "unknown option --port"},
      {{"--list-ports"}, false, false, {}, "", "unknown option --list-ports"},
      // A single dash is no long option: "-" and "-x" stay parameters.
      {{"-", "-x"}, true, true, {"-", "-x"}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    StandardOptions o;
    std::string error;
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    ASSERT_EQ(TakeStandardOptions(args, c.takesPort, o, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(args, c.rest);
      EXPECT_EQ(o.port, c.port);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::vector<std::string> args = {"--help", "3", "--version", "--list-ports"};
  StandardOptions o;
  std::string error;
  ASSERT_TRUE(TakeStandardOptions(args, true, o, error));
  EXPECT_TRUE(o.help && o.version && o.listPorts);
  EXPECT_EQ(args, std::vector<std::string>{"3"});
}

// A /dev and /sys of its own: by-id links, adapters with and without a driver, and
// 8250 ports with and without a UART.
class PortTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp: runs of the suite may share TMPDIR.
    std::string error;
    root = platform::MakePrivateFolder("vk-ports-", error);
    ASSERT_FALSE(root.empty()) << error;
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_directories(root / "sys/bus/drivers");
  }
  void TearDown() override {
    for (int n = 1; n <= 4; ++n) SetComDevice(n, "");
    fs::remove_all(root);
  }
  // /dev/NAME, and with a driver its /sys/class/tty/NAME/device/driver link; `type` for
  // the 8250 ports' UART type file ("" none).
  void Device(const std::string& name, const std::string& driver, const std::string& type = "") {
    std::ofstream(root / "dev" / name).put('\0');
    const fs::path sys = root / "sys/class/tty" / name;
    fs::create_directories(sys / "device");
    if (!driver.empty()) {
      fs::create_directories(root / "sys/bus/drivers" / driver);
      fs::create_symlink(root / "sys/bus/drivers" / driver, sys / "device/driver");
    }
    if (!type.empty()) std::ofstream(sys / "type") << type << "\n";
  }
  std::string Dev() const { return (root / "dev").string(); }
  std::string Sys() const { return (root / "sys").string(); }
  fs::path root;
};

TEST_F(PortTree, ListsByIdNamesThenAdaptersThenPortsEachInNumberOrder) {
  Device("ttyUSB10", "ftdi_sio");
  Device("ttyUSB2", "ch341-uart");
  Device("ttyACM0", "cdc_acm");
  Device("ttyUSB3", "");             // no driver behind it
  Device("ttyS0", "serial8250", "4");
  Device("ttyS1", "serial8250", "0");  // a name without a UART
  Device("ttyprintk", "tty");        // not a serial port kind listed
  fs::create_symlink("../../ttyUSB2", root / "dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
  const std::vector<SerialDevice> list = ListSerialDevices(Dev(), Sys());
  std::vector<std::string> paths;
  for (const SerialDevice& d : list) paths.push_back(d.path.substr(root.string().size()));
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0",
                                              "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0",
                                              "/dev/ttyS0"}));
  EXPECT_EQ(list[0].target, Dev() + "/ttyUSB2");
  EXPECT_EQ(list[1].driver, "ch341-uart");
}

TEST_F(PortTree, ListingSaysWhereEachComPortsDeviceComesFrom) {
  Device("ttyUSB0", "ftdi_sio");
  const std::string usb = Dev() + "/ttyUSB0";
  setenv("COM3", "/dev/ttyACM7", 1);
  unsetenv("COM4");
  SetComDevice(2, usb);
  const std::string text = SerialPortListing(ListSerialDevices(Dev(), Sys()));
  unsetenv("COM3");
  EXPECT_NE(text.find(usb + "  (ftdi_sio)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("COM2 = " + usb + " (--port)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("COM3 = /dev/ttyACM7 (environment COM3), not present\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("COM4 = /dev/ttyS3 (default), not present\n"), std::string::npos) << text;
}

TEST_F(PortTree, AnEmptyMachineSaysSo) {
  const std::string text = SerialPortListing(ListSerialDevices(Dev(), Sys()));
  EXPECT_EQ(text.rfind("No serial devices found.\n", 0), 0u) << text;
}

}  // namespace
}  // namespace platform
