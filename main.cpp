/*
 * Hands the arguments to kelvaron_main and returns its exit code.
 */
#include "run/main_entry.h"

int main(int argc, char** argv) { return kelvaron::kelvaron_main(argc, argv); }
