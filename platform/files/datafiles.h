// Where the kit's data files (the macro table VELKO.TAB, the help files) are found, so
// that the programs work from any folder, from the build folder and installed:
//   1. as named, that is in the current folder (where the user's own table wins),
//   2. beside the program,
//   3. in share/velko beside the program's bin folder (an installation moved as a
//      whole, or one under DESTDIR),
//   4. in the share folder the kit was configured to install into.
// A name with a folder part is looked for only as named.
#pragma once
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> DataFilePlaces(const std::string& name);
// The first place where something of that name exists (the read then refuses what is
// no regular file, with its reason); "" when none, and `lookedIn` then lists
// the places, separated by ", ".
std::string FindDataFile(const std::string& name, std::string& lookedIn);

}  // namespace platform
