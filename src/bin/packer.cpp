// The console tool's entry: everything else is in the library.
#include "packer/command_line.h"

int main(int argc, char** argv) { return arvolet::packer::packer_main(argc, argv); }
