// A request body read from its source piece by piece while it goes out, so a
// large file is never held in memory; and the request settings that come
// with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/error.h"

namespace arvolet::net {

// The largest piece read from the source at once; the connection takes as
// many pieces at a time as its buffer holds.
inline constexpr std::size_t kStreamPiece = 4096;

// A body of a known length (sent as Content-Length). `read` fills at most
// `max` bytes (never more than kStreamPiece) and returns how many; 0 before
// `length` bytes were given, or an error, stops the request, which then fails
// with that error unchanged ("тело запроса короче заявленного" or "тело
// запроса длиннее заявленного" when the counts disagree). One request per
// body. Called on the thread that sends the request.
struct StreamedBody {
  std::uint64_t length = 0;
  std::function<Result<std::size_t>(char* buffer, std::size_t max)> read;

  // Kept by the client: the bytes given so far, and why `read` stopped the
  // request (the request's error then).
  std::uint64_t given = 0;
  std::optional<Error> failure;
};

namespace detail {

// Sets a curl easy handle (`easy`) to send `body` as an upload with its
// length, and to give up after `limit` for the whole exchange when set.
// Returns curl's code of the first option that failed. Used by the client only.
int set_request_extras(void* easy, StreamedBody* body, std::optional<std::chrono::milliseconds> limit);

}  // namespace detail

}  // namespace arvolet::net
