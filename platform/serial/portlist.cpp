#include "platform/serial/portlist.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/serial/port.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr const char* kKinds[] = {"ttyUSB", "ttyACM", "ttyS"};

// USB adapters first, then modem-class adapters, then on-board ports; within a kind by
// number, so "ttyUSB10" comes after "ttyUSB9". (by-id names sort by name.)
bool DeviceOrder(const SerialDevice& a, const SerialDevice& b) {
  auto key = [](const std::string& p) {
    const std::string name = p.substr(p.find_last_of('/') + 1);
    const size_t d = p.find_last_not_of("0123456789") + 1;
    int kind = 3;
    for (int k = 0; k < 3; ++k)
      if (name.rfind(kKinds[k], 0) == 0 &&
          name.find_first_not_of("0123456789", std::string(kKinds[k]).size()) == std::string::npos)
        kind = k;
    return std::make_tuple(kind, p.substr(0, d), d < p.size() ? std::atol(p.c_str() + d) : -1L);
  };
  return key(a.path) < key(b.path);
}

std::string ReadFirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string& devRoot,
                                            const std::string& sysRoot) {
  std::vector<SerialDevice> byId, ttys;
  std::error_code ec;
  const fs::path idDir = fs::path(devRoot) / "serial" / "by-id";
  for (const fs::directory_entry& e : fs::directory_iterator(idDir, ec)) {
    std::error_code lec;
    fs::path target = fs::read_symlink(e.path(), lec);
    if (lec) continue;
    if (target.is_relative()) target = (idDir / target).lexically_normal();
    byId.push_back({e.path().string(), target.string(), ""});
  }
  for (const fs::directory_entry& e : fs::directory_iterator(devRoot, ec)) {
    const std::string name = e.path().filename().string();
    bool wanted = false;
    for (const char* prefix : kKinds)
      if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size() &&
          name.find_first_not_of("0123456789", std::string(prefix).size()) == std::string::npos)
        wanted = true;
    if (!wanted) continue;
    const fs::path sys = fs::path(sysRoot) / "class" / "tty" / name;
    std::error_code dec;
    const fs::path driver = fs::read_symlink(sys / "device" / "driver", dec);
    if (dec) continue;  // no driver behind the name
    // The 8250 driver keeps a ttyS name for every possible port; type 0 means no UART.
    if (name.rfind("ttyS", 0) == 0 && ReadFirstLine(sys / "type") == "0") continue;
    ttys.push_back({e.path().string(), "", driver.filename().string()});
  }
  std::sort(byId.begin(), byId.end(), DeviceOrder);
  std::sort(ttys.begin(), ttys.end(), DeviceOrder);
  byId.insert(byId.end(), ttys.begin(), ttys.end());
  return byId;
}

std::string SerialPortListing(const std::vector<SerialDevice>& devices) {
  std::string out;
  if (devices.empty()) out += "No serial devices found.\n";
  for (const SerialDevice& d : devices) {
    if (!d.target.empty()) {
      out += d.path + " -> " + d.target + "\n";
    } else {
      out += d.path + "  (" + d.driver + ")\n";
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string path = ComDevicePath(n);
    bool present = false;
    for (const SerialDevice& d : devices) present = present || d.path == path || d.target == path;
    out += "COM" + std::to_string(n) + " = " + path + " (" + ComDeviceSource(n) + ")" +
           (present ? "" : ", not present") + "\n";
  }
  return out;
}

}  // namespace platform
