#pragma once
// The self-contained HTML compliance page: summary cards, coverage per
// framework, satisfied controls and gaps. Every inserted text is escaped.
#include <string>
#include <string_view>

#include "compliance/engine.h"
#include "compliance/gap.h"

namespace qorv::compliance {

std::string generate_html_report(std::string_view title, const MappingReport& mapping, const GapReport& gaps);

// Colour of a coverage bar or chart bar for `percent`.
std::string_view coverage_colour(unsigned percent);

}  // namespace qorv::compliance
