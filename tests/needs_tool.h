#pragma once
// A test that drives a real outside tool (an editor, a JavaScript engine)
// skips where the tool is missing, but fails in CI: scripts/test installs
// every such tool, so a missing one there means the test never ran.
#include <gtest/gtest.h>

#include <cstdlib>

#define QORV_NEEDS_TOOL(found, name)                                                              \
  do {                                                                                            \
    if (!(found)) {                                                                               \
      if (std::getenv("CI") != nullptr) FAIL() << name << " is not installed, and CI must run this"; \
      GTEST_SKIP() << name << " is not installed (scripts/deps installs it)";                     \
    }                                                                                             \
  } while (false)
