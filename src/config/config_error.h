#pragma once
// The error of the configuration loader.
#include <cstdint>
#include <string>

namespace qorv::config {

struct ConfigError {
  enum class Kind : std::uint8_t { NotFound, Io, Parse, MissingEnv, UnknownProvider };
  Kind kind = Kind::Io;
  // Io: the message. Parse: the file's path and the rendered reading error.
  // MissingEnv: integration and variable. UnknownProvider: integration and
  // provider.
  std::string first;
  std::string second;

  static ConfigError io(std::string message) { return {Kind::Io, std::move(message), {}}; }
  static ConfigError parse(std::string path, std::string message) {
    return {Kind::Parse, std::move(path), std::move(message)};
  }

  // "IO error: {}", "Error parsing {}: {}", ...
  std::string display() const;

  friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

}  // namespace qorv::config
