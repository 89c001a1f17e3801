// kelvaron-post: posts text files as echomail (src/post/post_main.cc).
#include <string>
#include <vector>

#include "post/post_main.h"

int main(int argc, char** argv) {
  return kelvaron::post_main(std::vector<std::string>(argv + 1, argv + argc), kelvaron::post_clock_now());
}
