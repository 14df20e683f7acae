// packer.json: any bytes either fail to read or give a configuration that,
// written back as JSON, reads as the same configuration.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json/write.h"
#include "packer/config.h"

namespace {

namespace fs = std::filesystem;
using arvolet::json::Ordered;

void require(bool ok) {
  if (!ok) std::abort();
}

// Writes an absent value as null, which keeps it apart from an empty string.
Ordered maybe(const std::optional<std::string>& s) { return s ? Ordered(*s) : Ordered(nullptr); }

// Has to cover each field that the comparison of configurations looks at: one left out here would
// be lost on the second read and abort the run on a valid input.
Ordered write(const arvolet::packer::PackerConfig& c) {
  Ordered out = Ordered::object();
  out["name"] = c.name;
  out["message"] = maybe(c.message);
  out["launcher"] = c.launcher ? Ordered{{"version", c.launcher->version}, {"url", c.launcher->url}} : Ordered(nullptr);
  if (c.auth) {
    out["auth"] = Ordered{{"url", c.auth->url}, {"injector", maybe(c.auth->injector)}};
  } else {
    out["auth"] = nullptr;
  }
  out["output"] = c.output;
  out["modrinth"] = c.modrinth;
  // Set before the loop, so that a configuration without profiles still writes an empty array.
  out["profiles"] = Ordered::array();
  for (const arvolet::ProfileConfig& p : c.profiles) {
    Ordered q = Ordered::object();
    q["id"] = p.id;
    q["title"] = p.title;
    q["description"] = p.description;
    q["workspace"] = p.workspace;
    q["version"] = p.version;
    q["include"] = p.include;
    q["strict"] = p.strict;
    q["once"] = p.once;
    q["exclude"] = p.exclude;
    q["optionals"] = Ordered::array();
    for (const arvolet::OptionalConfig& o : p.optionals) {
      q["optionals"].push_back(
          {{"id", o.id}, {"name", o.name}, {"description", o.description}, {"default", o.defaultOn}, {"files", o.files}});
    }
    q["server"] = maybe(p.server);
    q["background"] = maybe(p.background);
    q["recommendedRamMb"] = p.recommendedRamMb ? Ordered(*p.recommendedRamMb) : Ordered(nullptr);
    q["jvmArgs"] = p.jvmArgs;
    q["libraryExclude"] = p.libraryExclude;
    out["profiles"].push_back(std::move(q));
  }
  return out;
}

// One file per fuzzing process, in memory where there is a tmpfs.
const fs::path& scratch() {
  static const fs::path path = [] {
    fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return dir / ("arvolet-fuzz-packer-" + std::to_string(getpid()) + ".json");
  }();
  return path;
}

// Truncating matters because the file is reused: a shorter text would otherwise keep the tail of
// the one before. Flushing before the check brings out a failed write, such as on a full disk, and
// the stream closes on return, before the file is read.
void put(std::string_view bytes) {
  std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out.flush()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  put(std::string_view(reinterpret_cast<const char*>(data), size));
  auto loaded = arvolet::packer::read_packer_config(scratch());
  if (!loaded) return 0;
  const std::string written = arvolet::json::to_compact_text(write(loaded->config));
  // Replaces the input at the same path, so the path itself cannot make base differ between the
  // two reads.
  put(written);
  auto again = arvolet::packer::read_packer_config(scratch());
  // The first read may refuse its bytes, but this text came from an accepted configuration, so a
  // refusal here is a failure.
  require(static_cast<bool>(again));
  require(again->config == loaded->config);
  require(again->base == loaded->base);
  return 0;
}
