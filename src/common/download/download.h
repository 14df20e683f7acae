// Verified downloads: each file streams to "<dest>.part", is hashed with SHA-1
// on the way, checked against the expected digest and only then renamed over
// `dest`; up to three attempts, and an attempt after a transfer that broke off
// asks only for the rest. Batches run at most 16 at a time with shared
// progress counters and the user's cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/net/http_client.h"

namespace arvolet {

// One file to fetch.
struct DownloadItem {
  std::string url;                  // http(s) URL, "file://" URL or local path
  std::filesystem::path dest;       // where the verified file goes
  std::optional<std::string> sha1;  // expected digest, hex in any case
  std::uint64_t size = 0;           // expected bytes, only for the batch's total
};

// Progress shared by every download of one operation. Only atomic additions
// and subtractions; readers on any thread may see doneBytes fall back when a
// download drops bytes it had (a wrong digest, a refusal, a cancel, a server
// that sends the file again from its start), never for bytes it keeps.
struct ProgressCounters {
  std::atomic<std::uint64_t> total{0};       // files announced
  std::atomic<std::uint64_t> done{0};        // files in place
  std::atomic<std::uint64_t> totalBytes{0};  // bytes announced
  std::atomic<std::uint64_t> doneBytes{0};   // bytes received and still kept, each counted once
};

// Downloads one item with private counters and a flag nobody raises: it can
// neither be watched nor cancelled. Only a final 2xx answer is the file (not
// 204, 205 or 206, which hold no whole body); any other status fails the
// attempt with "{url}: HTTP {status}".
// When a remote transfer breaks off after some bytes, the next attempt keeps
// them (and their hash) and asks for the rest with "Range: bytes={n}-": a 206
// whose Content-Range starts there, runs to the end and gives the same total
// (when one is known) is appended; a 200 is the whole file, started afresh;
// a 416, a 404 or any other 206 drops the kept bytes and the file is asked
// for once more without a Range in the same attempt. A wrong digest, a
// refused status or a cancel keep nothing. Local sources are copied whole
// each time. Nothing is kept beyond the call.
// Fails with "не удалось скачать {url}" over the last attempt's error; a
// download that fails, however it fails, leaves no ".part" file. Blocks the
// calling thread (pauses included).
Result<void> download_file(const net::HttpClient& client, const DownloadItem& item);

// Downloads one item into the caller's counters, testing `cancel` at the
// start of each attempt, through the retry pause and while the transfer runs
// (a silent server included); a raised flag fails it with Cancelled within
// about 100 ms (the ".part" file removed). Otherwise as above.
Result<void> download_file(const net::HttpClient& client, const DownloadItem& item,
                           ProgressCounters& counters, const std::atomic<bool>& cancel);

// Downloads every item, at most 16 at once, starting them in list order.
// Adds the item count to `total` and their sizes to `totalBytes` before any
// transfer. The first failure ends the batch: nothing new starts, running
// transfers stop where they stand (their ".part" files removed), and that failure's error is returned
// unchanged (Cancelled unwrapped). Blocks until every transfer it started
// has stopped; transfers run on the worker pool.
Result<void> download_all(const std::vector<DownloadItem>& items, const net::HttpClient& client,
                          ProgressCounters& counters, const std::atomic<bool>& cancel);

}  // namespace arvolet
