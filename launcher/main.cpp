#include "launcher/run_launcher.h"

int main() { return malvora::run_launcher(); }
