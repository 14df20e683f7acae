#include "authoring/console.h"

#include <cstring>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/platform.h"

namespace arvolet {

namespace {

// Gathers the text and hands it on whole lines at a time (all of it on a
// flush), never half of a UTF-8 sequence: the console's wide write would
// make two wrong characters of it.
class StandardBuffer : public std::streambuf {
 public:
  explicit StandardBuffer(platform::StandardStream stream) : stream_(stream) {}
  ~StandardBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* text, std::streamsize size) override {
    std::lock_guard lock(mutex_);
    pending_.append(text, static_cast<std::size_t>(size));
    if (!std::memchr(text, '\n', static_cast<std::size_t>(size))) return size;
    return hand_on(pending_.rfind('\n') + 1) ? size : 0;
  }

  int sync() override {
    std::lock_guard lock(mutex_);
    return hand_on(whole_sequences()) ? 0 : -1;
  }

 private:
  // The length of pending_ without an unfinished UTF-8 sequence at its end.
  std::size_t whole_sequences() const {
    std::size_t end = pending_.size(), back = 0;
    while (back < 3 && back < end && (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back == end) return end;
    const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > back + 1 ? end - 1 - back : end;
  }

  // Writes the first `size` bytes; under the lock.
  bool hand_on(std::size_t size) {
    if (size == 0) return true;
    const bool written = platform::write_standard(stream_, std::string_view(pending_).substr(0, size));
    pending_.erase(0, size);
    return written;
  }

  const platform::StandardStream stream_;
  std::mutex mutex_;
  std::string pending_;
};

}  // namespace

Console process_console() {
  static StandardBuffer out_buffer(platform::StandardStream::Output), err_buffer(platform::StandardStream::Error);
  static std::ostream out(&out_buffer), err(&err_buffer);
  return Console{out, err};
}

}  // namespace arvolet
