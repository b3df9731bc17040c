/*
 * Hands the process arguments to run_launcher and returns its result as the exit code.
 */
#include "launcher/run_launcher.h"

int main(int argc, char** argv) { return malvora::run_launcher(argc, argv); }
