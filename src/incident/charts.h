#pragma once
// Chart descriptions the incident page draws in the browser.
#include <string>
#include <string_view>
#include <vector>

namespace qorv::incident {

struct Dataset {
  std::string label;
  std::vector<double> data;
  std::vector<std::string> background_colors;
  std::vector<std::string> border_colors;  // same content; the page does not use it
};

struct ChartData {
  std::string chart_type;  // "doughnut" or "bar"
  std::vector<std::string> labels;
  std::vector<Dataset> datasets;
  std::string title;

  static ChartData compliance_coverage(std::vector<std::string> labels, std::vector<double> values);
};

// Bar colour of a coverage value; a value that is not a number is red.
std::string_view coverage_colour(double percent);

// Compact JSON arrays for a script element: no spaces, numbers in their
// shortest form with ".0" for whole ones, and < > & in strings as \u escapes
// so no text can close the script.
std::string json_string_array(const std::vector<std::string>& texts);
std::string json_number_array(const std::vector<double>& values);

}  // namespace qorv::incident
