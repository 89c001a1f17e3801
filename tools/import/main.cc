/*
 * Runs import_main on the arguments after argv[0], returning its result as exit status.
 */
#include <string>
#include <vector>

#include "import/import_main.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
  const kelvaron::SystemClock clock;
  return kelvaron::import_main(std::vector<std::string>(argv + 1, argv + argc), clock);
}
