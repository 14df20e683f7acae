#include "support/ranged_file.h"

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace arvolet::test {

namespace {

// The n of "bytes={n}-", the only form a download sends.
std::optional<std::size_t> range_start(const std::string& header) {
  constexpr std::string_view kPrefix = "bytes=";
  std::string_view text = header;
  if (!text.starts_with(kPrefix) || !text.ends_with('-')) return std::nullopt;
  text = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

Handler ranged_file(RangedFile file) {
  struct State {
    explicit State(RangedFile f) : file(std::move(f)) {}
    RangedFile file;
    std::mutex mu;
    std::size_t replies = 0;  // replies with a body so far
  };
  auto state = std::make_shared<State>(std::move(file));
  return [state](const RecordedRequest& request) {
    const std::string& content = state->file.content;
    const std::string size = std::to_string(content.size());
    Reply reply;
    std::size_t from = 0;  // the file offset the body starts at
    std::optional<std::size_t> asked = range_start(request.header("range"));
    RangeAnswer answer = asked ? state->file.answer : RangeAnswer::Ignore;
    if (answer == RangeAnswer::Honour && *asked >= content.size()) answer = RangeAnswer::Refuse;
    switch (answer) {
      case RangeAnswer::Honour:
        from = *asked;
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                        std::to_string(content.size() - 1) + "/" + size);
        break;
      case RangeAnswer::Ignore:
        break;
      case RangeAnswer::Refuse:
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + size);
        return reply;
      case RangeAnswer::NotFound:
        reply.status = 404;
        return reply;
      case RangeAnswer::WrongStart:
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", "bytes 0-" + std::to_string(content.size() - 1) + "/" + size);
        break;
    }
    reply.body = content.substr(from);
    std::lock_guard lock(state->mu);
    std::size_t i = state->replies++;
    if (i < state->file.cuts.size()) {
      std::size_t cut = state->file.cuts[i];
      reply.cut_after = cut > from ? cut - from : 0;
      reply.close_mid_body = true;
    }
    return reply;
  };
}

}  // namespace arvolet::test
