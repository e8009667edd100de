#pragma once
// What the entry hands every command besides its parsed values.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/color.h"
#include "frontend/project.h"

namespace qorv::cli {

struct Context {
  Palette colors{false};
  std::uint8_t verbose = 0;
  std::function<void()> yield;       // between two functions of a guarded run
  // The project found (and its .qorv.env applied) before the runtime started.
  frontend::Project project;
};

}  // namespace qorv::cli
