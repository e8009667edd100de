#pragma once
// Debug rendering of a Span, shared by tokens and tree nodes.
#include "source/span.h"
#include "support/debug_writer.h"

namespace qorv::source {

inline void write_debug(support::DebugWriter& w, const Span& s) {
  w.open_record("Span");
  w.field("start");
  w.unsigned_integer(s.start);
  w.field("end");
  w.unsigned_integer(s.end);
  w.field("line");
  w.unsigned_integer(s.line);
  w.field("col");
  w.unsigned_integer(s.col);
  w.close_record();
}

}  // namespace qorv::source
