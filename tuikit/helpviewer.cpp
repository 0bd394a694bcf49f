#include "tuikit/helpviewer.h"

#include "tuikit/keys.h"

namespace tuikit {
namespace {
HelpState g_help;
}

HelpState& Help() { return g_help; }
void InitHelp() { g_help = HelpState{}; }
void BindHelpFile(const std::string& fileName) { g_help.fileName = fileName; }
void SetHelpMenuTitle(const std::string& title) { g_help.menuTitle = title; }

bool ShowHelp(const std::string&, std::string& error) {
  error.clear();
  return true;
}

bool ShowHelp(const std::string& topic) {
  std::string error;
  return ShowHelp(topic, error);
}

void WaitForEsc() {
  while (ReadEditKey() != 27) {
  }
}

}  // namespace tuikit
