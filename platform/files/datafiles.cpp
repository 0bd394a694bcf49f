#include "platform/files/datafiles.h"

#include <unistd.h>

#include "platform/files/files.h"

#ifndef VK_DATA_DIR
#define VK_DATA_DIR "/usr/local/share/velko"
#endif

namespace platform {

std::vector<std::string> DataFilePlaces(const std::string& name) {
  std::vector<std::string> places = {name};
  if (HasDirectoryPart(name)) return places;
  const std::string bin = ProgramDir();
  for (const std::string& dir : {bin, JoinPath(bin, "../share/velko"), std::string(VK_DATA_DIR)}) {
    const std::string p = JoinPath(dir, name);
    bool known = false;
    for (const std::string& q : places) known = known || q == p;
    if (!known) places.push_back(p);
  }
  return places;
}

std::string FindDataFile(const std::string& name, std::string& lookedIn) {
  lookedIn.clear();
  for (const std::string& p : DataFilePlaces(name)) {
    // Anything of that name counts, so that a folder or FIFO the user named is refused
    // by the read with its reason instead of being passed over.
    if (access(p.c_str(), F_OK) == 0) return p;
    lookedIn += (lookedIn.empty() ? "" : ", ") + p;
  }
  return "";
}

}  // namespace platform
