// The serial devices present on this machine, for --list-ports: the stable names under
// /dev/serial/by-id with the device each names, then the USB adapters (ttyUSB*), the
// modem-class adapters (ttyACM*) and the on-board ports (ttyS*) that have a driver and,
// for ttyS*, a UART behind them; then the device each COM port names now.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct SerialDevice {
  std::string path;    // "/dev/ttyUSB0" or "/dev/serial/by-id/usb-..."
  std::string target;  // for a by-id name the device it points to; else ""
  std::string driver;  // "ftdi_sio", "serial8250" ...; "" for a by-id name
};

// Looks under devRoot ("/dev") and sysRoot ("/sys"); the roots are parameters so that
// tests can hand in a folder tree of their own.
std::vector<SerialDevice> ListSerialDevices(const std::string& devRoot,
                                            const std::string& sysRoot);

// The listing as printed: one device a line, then "COM1 = /dev/ttyS0 (default)" and so on
// for COM1..COM4, each saying where its device name came from and whether it is present.
std::string SerialPortListing(const std::vector<SerialDevice>& devices);

}  // namespace platform
