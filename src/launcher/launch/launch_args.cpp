/*
 * Picks and rewrites pieces of the game's argument list from values passed in, reading no files
 * and keeping no state between calls. Conditional arguments are first reduced to plain texts by
 * their rules; placeholders are still inside those texts and are filled by a separate pass over
 * one text at a time. The other functions derive single values: the feature set the rules are
 * judged by, the offline identity, the heap limit and the server to join.
 */
#include "launcher/launch/launch_args.h"

#include <openssl/evp.h>

#include <array>

#include "common/formats/rules.h"

namespace arvolet {

std::vector<std::string> flatten_arguments(const std::vector<Argument>& arguments, const Features& features,
                                           const platform::Machine& machine) {
  std::vector<std::string> out;
  for (const Argument& argument : arguments) {
    if (const auto* plain = std::get_if<std::string>(&argument.value)) {
      out.push_back(*plain);
      continue;
    }
    const auto& conditional = std::get<Argument::Conditional>(argument.value);
    if (!rules_allow(conditional.rules, features, machine)) continue;
    if (const auto* one = std::get_if<std::string>(&conditional.value.value)) {
      out.push_back(*one);
    } else {
      const auto& list = std::get<std::vector<std::string>>(conditional.value.value);
      out.insert(out.end(), list.begin(), list.end());
    }
  }
  return out;
}

std::string substitute_placeholders(std::string_view text, const Placeholders& values) {
  std::string out;
  std::string_view rest = text;
  for (;;) {
    std::size_t open = rest.find("${");
    if (open == std::string_view::npos) break;
    out.append(rest.substr(0, open));
    std::size_t close = rest.find('}', open + 2);
    if (close == std::string_view::npos) {
      // The text before this "${" is already in `out`, so only the unclosed tail is left for the
      // append after the loop.
      rest = rest.substr(open);
      break;
    }
    std::string_view key = rest.substr(open + 2, close - open - 2);
    // The map's transparent comparator lets the view be looked up without building a string.
    if (auto it = values.find(key); it != values.end()) {
      out.append(it->second);
    } else {
      out.append(rest.substr(open, close - open + 1));
    }
    // Scanning resumes after the brace in the input, never in `out`. With a=1, "x${a}y${b}" gives
    // "x1y${b}".
    rest = rest.substr(close + 1);
  }
  out.append(rest);
  return out;
}

bool has_quick_play_support(const Arguments& arguments) {
  for (const Argument& argument : arguments.game) {
    const auto* conditional = std::get_if<Argument::Conditional>(&argument.value);
    if (conditional == nullptr) continue;
    for (const Rule& rule : conditional->rules) {
      if (rule.features && rule.features->contains("is_quick_play_multiplayer")) return true;
    }
  }
  return false;
}

Features launch_features(bool quick_play_multiplayer) {
  return {
      {"is_demo_user", false},
      {"has_custom_resolution", false},
      {"has_quick_plays_support", false},
      {"is_quick_play_singleplayer", false},
      {"is_quick_play_realms", false},
      {"is_quick_play_multiplayer", quick_play_multiplayer},
  };
}

std::string offline_uuid(std::string_view name) {
  std::string input = "OfflinePlayer:";
  input.append(name);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr);
  // The high half of byte 6 becomes 3, and the top two bits of byte 8 become 10: 0xAB turns into
  // 0x3B, 0xFF into 0xBF.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // An MD5 digest fills 16 bytes; the array is sized for the largest digest, so its tail is not
  // part of the result.
  for (unsigned int i = 0; i < 16; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string memory_option(std::uint32_t ram_mb) {
  return "-Xmx" + std::to_string(ram_mb < 512 ? 512 : ram_mb) + "M";
}

std::vector<std::string> server_arguments(std::string_view server) {
  // Searching from the end keeps earlier colons in the host: "[::1]:25570" gives "[::1]" and
  // "25570".
  std::size_t colon = server.rfind(':');
  std::string host(colon == std::string_view::npos ? server : server.substr(0, colon));
  std::string port(colon == std::string_view::npos ? std::string_view("25565") : server.substr(colon + 1));
  return {"--server", std::move(host), "--port", std::move(port)};
}

}  // namespace arvolet
