#include "launcher/status/server_status.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "common/files.h"

namespace arvolet {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::uint32_t kMaxText = 1 << 20;  // 1 MiB, itself allowed
constexpr int kMaxVarintBytes = 5;

// ---- the reply's JSON ----

struct Version {
  std::string name;
};
struct Players {
  std::uint32_t online = 0;
  std::uint32_t max = 0;
};
struct Response {
  std::optional<Version> version;
  std::optional<Players> players;
};

Result<void> from_json(const json::Value& v, Version& out) {
  json::Record r(v, "struct Version");
  r.required("name", out.name);
  return r.finish();
}
Result<void> from_json(const json::Value& v, Players& out) {
  json::Record r(v, "struct Players");
  r.optional("online", out.online).optional("max", out.max);
  return r.finish();
}
Result<void> from_json(const json::Value& v, Response& out) {
  json::Record r(v, "struct Response");
  r.optional("version", out.version).optional("players", out.players);
  return r.finish();
}

// ---- the wire ----

void put_varint(std::string& out, std::uint32_t value) {
  do {
    auto byte = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    if (value) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value);
}

Error no_answer() { return Error::msg("сервер не ответил"); }

// The network layer's own wording; system errors also carry their number,
// as every other I/O error of the program does, and read as the system says
// them (on Windows Boost would give them in the ANSI code page).
Error io_error(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) {
    return Error::msg(io_message(std::error_code(ec.value(), std::system_category())));
  }
  return Error::msg(ec.message());
}

Result<std::uint16_t> parse_port(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return Error::msg("пустое число");
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error::msg("недопустимая цифра в «" + std::string(text) + "»");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return Error::msg("число больше 65535");
  }
  return static_cast<std::uint16_t>(value);
}

// ---- the reply, from any source of bytes ----

// The reply bytes held in memory; running out reads as the connection's end.
class Buffer {
 public:
  explicit Buffer(std::string_view bytes) : rest_(bytes) {}
  Result<void> read(char* into, std::size_t size) {
    if (size > rest_.size()) return io_error(asio::error::eof);
    rest_.copy(into, size);
    rest_.remove_prefix(size);
    return ok();
  }

 private:
  std::string_view rest_;
};

// One VarInt, a byte at a time, taken as 32 bits.
template <class Source>
Result<std::uint32_t> read_varint(Source& source) {
  std::uint32_t value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    char c = 0;
    if (auto r = source.read(&c, 1); !r) return std::move(r).error();
    auto byte = static_cast<unsigned char>(c);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  return Error::msg("битый varint в ответе сервера");
}

// The status packet's JSON text: packet length (the text's own length
// decides), packet id 0, text length, text.
template <class Source>
Result<std::string> read_reply_text(Source& source) {
  auto length = read_varint(source);
  if (!length) return std::move(length).error();
  auto id = read_varint(source);
  if (!id) return std::move(id).error();
  if (*id != 0) return Error::msg("неожиданный ответ сервера");
  auto size = read_varint(source);
  if (!size) return std::move(size).error();
  if (*size > kMaxText) return Error::msg("слишком длинный ответ сервера");
  std::string text(*size, '\0');
  if (auto r = source.read(text.data(), text.size()); !r) return std::move(r).error();
  return text;
}

Result<ServerStatus> status_from_text(std::string_view text) {
  auto response = json::parse_as<Response>(text);
  if (!response) return std::move(response).error().wrap("непонятный ответ сервера");
  ServerStatus status;
  if (response->players) {
    status.online = response->players->online;
    status.max = response->players->max;
  }
  if (response->version) status.version = std::move(response->version->name);
  return status;
}

// A name lookup cannot be stopped once it runs, so it runs on a thread of
// its own that the exchange stops waiting for at the deadline.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  error_code ec;
  std::vector<tcp::endpoint> endpoints;
};

Result<std::vector<tcp::endpoint>> resolve(const ServerAddress& address, Clock::time_point deadline) {
  error_code ec;
  asio::ip::address literal = asio::ip::make_address(address.host, ec);
  if (!ec) return std::vector<tcp::endpoint>{tcp::endpoint(literal, address.port)};
  // The system's lookup reads an empty name as this machine.
  if (address.host.empty()) return io_error(asio::error::host_not_found);

  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host = address.host, port = address.port] {
      asio::io_context io;
      tcp::resolver resolver(io);
      error_code ec;
      auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
      std::lock_guard lock(lookup->mutex);
      lookup->ec = ec;
      for (const auto& entry : results) lookup->endpoints.push_back(entry.endpoint());
      lookup->done = true;
      lookup->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Error::msg(e.what());
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_cv.wait_until(lock, deadline, [&] { return lookup->done; })) return no_answer();
  if (lookup->ec) return io_error(lookup->ec);
  if (lookup->endpoints.empty()) return Error::msg("не найдено ни одного адреса для " + address.host);
  return std::move(lookup->endpoints);
}

// One connection's steps, each run until it completes or the deadline
// passes. At the deadline the socket is closed and the step still finishes:
// a step that completed in that same moment counts as done.
class Exchange {
 public:
  explicit Exchange(Clock::time_point deadline) : socket_(io_), deadline_(deadline) {}

  Result<void> connect(const std::vector<tcp::endpoint>& endpoints) {
    return step([&](auto handler) { asio::async_connect(socket_, endpoints, handler); });
  }
  Result<void> write(const std::string& bytes) {
    return step([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); });
  }
  Result<void> read(char* into, std::size_t size) {
    return step([&](auto handler) { asio::async_read(socket_, asio::buffer(into, size), handler); });
  }

 private:
  template <class Start>
  Result<void> step(Start start) {
    if (timed_out_) return no_answer();
    std::optional<error_code> result;
    start([&result](const error_code& ec, const auto&) { result = ec; });
    io_.restart();
    while (!result && io_.run_one_until(deadline_)) {
    }
    if (!result) {
      timed_out_ = true;
      error_code ignored;
      socket_.close(ignored);
      io_.restart();
      while (!result && io_.run_one()) {
      }
    }
    if (!result || *result) return timed_out_ ? no_answer() : io_error(result.value_or(error_code()));
    return ok();
  }

  asio::io_context io_;
  tcp::socket socket_;
  Clock::time_point deadline_;
  bool timed_out_ = false;
};

Result<ServerStatus> exchange(std::string_view address, std::chrono::milliseconds deadline) {
  const Clock::time_point until = Clock::now() + deadline;
  auto parsed = parse_server_address(address);
  if (!parsed) return std::move(parsed).error();

  const Clock::time_point started = Clock::now();
  auto endpoints = resolve(*parsed, until);
  if (!endpoints) return std::move(endpoints).error();
  Exchange ex(until);
  if (auto r = ex.connect(*endpoints); !r) return std::move(r).error();
  if (auto r = ex.write(status_request_bytes(parsed->host, parsed->port)); !r) return std::move(r).error();

  auto text = read_reply_text(ex);
  if (!text) return std::move(text).error();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

  auto status = status_from_text(*text);
  if (!status) return std::move(status).error();
  status->latencyMs = static_cast<std::uint64_t>(elapsed.count());
  return status;
}

}  // namespace

Result<ServerStatus> decode_status_reply(std::string_view bytes) {
  Buffer buffer(bytes);
  auto text = read_reply_text(buffer);
  if (!text) return std::move(text).error();
  return status_from_text(*text);
}

json::Ordered to_json(const ServerStatus& status) {
  return {{"online", status.online}, {"max", status.max}, {"version", status.version}, {"latencyMs", status.latencyMs}};
}

Result<ServerAddress> parse_server_address(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return ServerAddress{std::string(address), 25565};
  auto port = parse_port(address.substr(colon + 1));
  if (!port) return std::move(port).error().wrap("неверный порт сервера");
  return ServerAddress{std::string(address.substr(0, colon)), *port};
}

std::string status_request_bytes(std::string_view host, std::uint16_t port) {
  std::string body;
  body += '\x00';  // handshake
  put_varint(body, static_cast<std::uint32_t>(-1));  // protocol: any
  put_varint(body, static_cast<std::uint32_t>(host.size()));
  body += host;
  body += static_cast<char>(port >> 8);
  body += static_cast<char>(port & 0xFF);
  body += '\x01';  // next state: status
  std::string out;
  put_varint(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  out += '\x01';  // the status request: length 1,
  out += '\x00';  // id 0
  return out;
}

Result<ServerStatus> server_status(std::string_view address, std::chrono::milliseconds deadline) {
  try {
    return exchange(address, deadline);
  } catch (const std::exception& e) {
    // Only resource exhaustion reaches here: every network call reports
    // through its error code.
    return Error::msg(e.what());
  }
}

}  // namespace arvolet
