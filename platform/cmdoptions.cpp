#include "platform/cmdoptions.h"

#include <getopt.h>

namespace platform {

bool ParseOptions(const std::vector<std::string>& args, const std::vector<OptionDef>& optionTable,
                  std::vector<OptionFound>& found, std::vector<std::string>& operands,
                  std::string& error) {
  // getopt_long wants a writable argv with a program name in front.
  std::vector<std::string> words = {"program"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // ':' first: a missing value returns ':' instead of printing a message. Each long
  // option returns 256 + its index in the option table, so that it is told apart from
  // short ones.
  std::string shortOpts = ":";
  std::vector<option> longOpts;
  for (size_t i = 0; i < optionTable.size(); ++i) {
    if (optionTable[i].shortName) {
      shortOpts += optionTable[i].shortName;
      if (optionTable[i].takesValue) shortOpts += ':';
    }
    if (optionTable[i].longName)
      longOpts.push_back({optionTable[i].longName,
                          optionTable[i].takesValue ? required_argument : no_argument, nullptr,
                          int(256 + i)});
  }
  longOpts.push_back({nullptr, 0, nullptr, 0});

  found.clear();
  operands.clear();
  opterr = 0;
  optind = 0;  // 0 also resets getopt's state from any earlier parse
  const int argc = int(words.size());
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shortOpts.c_str(), longOpts.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      std::string name;
      if (optopt >= 256) {
        name = std::string("--") + optionTable[size_t(optopt - 256)].longName;
      } else if (optopt != 0) {
        name = std::string("-") + char(optopt);
      } else {
        const std::string w = argv[size_t(optind - 1)];
        name = w.substr(0, w.find('='));
      }
      error = c == '?' ? "unknown option " + name : "option " + name + " needs a value";
      return false;
    }
    OptionFound f;
    if (c >= 256) {
      f.index = size_t(c - 256);
      f.name = std::string("--") + optionTable[f.index].longName;
    } else {
      for (size_t i = 0; i < optionTable.size(); ++i)
        if (optionTable[i].shortName == c) f.index = i;
      f.name = std::string("-") + char(c);
    }
    if (optionTable[f.index].takesValue && optarg) f.value = optarg;
    found.push_back(f);
  }
  // getopt_long has moved the operands behind the options in argv (not in words).
  for (int i = optind; i < argc; ++i) operands.push_back(argv[size_t(i)]);
  return true;
}

}  // namespace platform
