/*
 * Renders a ConfigError as text, placing `first` and `second` as its kind requires.
 */
#include "config/config_error.h"

namespace qorv::config {

std::string ConfigError::display() const {
  switch (kind) {
    case Kind::NotFound: return "No qorv.toml found. Run 'qorv init' to create a project.";
    case Kind::Io: return "IO error: " + first;
    case Kind::Parse: return "Error parsing " + first + ": " + second;
    case Kind::MissingEnv: return "Integration '" + first + "' requires " + second + ". Set it in .qorv.env or export it.";
    case Kind::UnknownProvider: return "Unknown provider '" + second + "' for integration '" + first + "'";
  }
  // Reached only by a value outside the enum; each named kind returns above.
  return {};
}

}  // namespace qorv::config
