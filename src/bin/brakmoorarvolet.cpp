// The launcher's entry: everything else is in the library.
#include "lib/startup.h"

int main() { arvolet::run(); }
