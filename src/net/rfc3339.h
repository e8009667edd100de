#pragma once
// RFC 3339 for the HTTP services: the names they use for support/rfc3339.h,
// where reading and writing live (the "Z" form of UTC).
#include <string>

#include "support/rfc3339.h"

namespace qorv::net {

using support::Instant;
using support::now_utc;
using support::parse_rfc3339;

inline void append_rfc3339_utc(std::string& out, Instant t) { support::append_rfc3339(out, t, support::UtcMark::Z); }
inline std::string rfc3339_utc(Instant t) { return support::rfc3339(t, support::UtcMark::Z); }

}  // namespace qorv::net
