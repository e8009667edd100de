/*
 * Builds the coverage bar chart's description and writes its labels, colours and figures as JSON
 * arrays for the page's script. compliance_coverage gives each value its colour, in the same
 * order.
 */
#include "incident/charts.h"

#include <cmath>

#include "support/debug_writer.h"
#include "support/json_text.h"

namespace qorv::incident {

std::string_view coverage_colour(double percent) {
  if (percent >= 80) return "#2ea043";
  if (percent >= 50) return "#e3b341";
  return "#da3633";  // also NaN, which compares false
}

ChartData ChartData::compliance_coverage(std::vector<std::string> labels, std::vector<double> values) {
  std::vector<std::string> colours;
  colours.reserve(values.size());
  // Must run before the values are moved into the dataset.
  for (double v : values) colours.emplace_back(coverage_colour(v));
  Dataset d{"Coverage %", std::move(values), colours, colours};
  return ChartData{"bar", std::move(labels), {std::move(d)}, "Compliance Coverage (%)"};
}

std::string json_string_array(const std::vector<std::string>& texts) {
  std::string out = "[";
  std::string one;
  for (const std::string& t : texts) {
    // Beyond the opening bracket means an element is already written, as even an empty text adds
    // its two quotes.
    if (out.size() > 1) out += ',';
    one.clear();
    support::append_json_string(one, t);
    // Runs after the JSON escaping, so the backslashes added here are not escaped again.
    for (char c : one) {
      switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
      }
    }
  }
  out += ']';
  return out;
}

std::string json_number_array(const std::vector<double>& values) {
  std::string out = "[";
  for (double v : values) {
    if (out.size() > 1) out += ',';
    if (std::isfinite(v)) support::append_float(out, v);
    else out += "null";  // JSON has no infinities or NaN
  }
  out += ']';
  return out;
}

}  // namespace qorv::incident
