// cpp-httplib, as every test includes it. On Windows its whole header is
// compiled into the tests, and its accept call there notes each connection's
// socket as it is made, and its waits end when its server stops
// (connections.h): Windows has no table of a process's sockets to look in
// afterwards, and a socket shut down by another thread never wakes a wait. Every file must include it this way, since
// the linker keeps one copy of httplib's inline functions, from any of them.
#pragma once

#ifdef _WIN32
#include <winsock2.h>

#include "support/connections.h"
#define accept(s, a, l) ::arvolet::test::note_accepted(::accept(s, a, l))
#define WSAPoll(f, n, t) ::arvolet::test::watched_poll(f, n, t)
#include <httplib.h>
#undef accept
#undef WSAPoll
#else
#include <httplib.h>
#endif
