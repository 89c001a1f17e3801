// kelvaron-history: the traffic history's tool (src/history/history_main.cc).
#include <string>
#include <vector>

#include "history/history_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return kelvaron::history_main(args);
}
