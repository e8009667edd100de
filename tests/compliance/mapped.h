#pragma once
// The mapping of a source that parses, as the ycf command maps it.
#include <gtest/gtest.h>

#include <string_view>

#include "compliance/engine.h"
#include "parser/parser.h"

namespace qorv::compliance::fixtures {

inline MappingReport mapped(std::string_view source) {
  auto program = parser::parse_source(source);
  if (!program) {
    ADD_FAILURE() << program.error().message() << "\n" << source;
    return {};
  }
  return YcfEngine{}.map_program(*program);
}

}  // namespace qorv::compliance::fixtures
