// A file behind a route that answers "Range: bytes={n}-" the way a given kind
// of server does, with its replies cut where a test says: what a download
// that goes on after a broken transfer meets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/fake_http.h"

namespace arvolet::test {

// How a request with "Range: bytes={n}-" is answered. A request without one
// always gets 200 with the whole file.
enum class RangeAnswer {
  Honour,      // 206 from n with "Content-Range: bytes {n}-{last}/{size}"
               // (416 with "bytes */{size}" when n is past the end)
  Ignore,      // 200 with the whole file
  Refuse,      // 416 with "Content-Range: bytes */{size}"
  NotFound,    // 404
  WrongStart,  // 206 with the whole file, "Content-Range: bytes 0-{last}/{size}"
};

struct RangedFile {
  std::string content;
  RangeAnswer answer = RangeAnswer::Honour;
  // The i-th reply with a body (in the order requests arrive) closes its
  // connection when it reaches this offset of the file; later ones are whole.
  std::vector<std::size_t> cuts{};
};

// The route's handler. Any server thread may run it.
Handler ranged_file(RangedFile file);

}  // namespace arvolet::test
