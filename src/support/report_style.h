#pragma once
// The dark style sheet the HTML reports share (the compliance report and
// the incident report): the rules both write alike, in the order a sheet
// places them, and a compile-time join that builds each report's page head
// from them and its own rules. The pieces are fmt format text: braces are
// doubled.
#include <algorithm>
#include <array>
#include <string_view>

namespace qorv::support {

// `*` to `.card .lbl`: the page, headings, summary cards.
inline constexpr std::string_view kReportStyleTop =
    R"(  * {{ box-sizing: border-box; margin: 0; padding: 0; }}
  body {{ font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; background: #0d1117; color: #c9d1d9; padding: 2rem; }}
  h1 {{ color: #58a6ff; margin-bottom: 0.25rem; }}
  h2 {{ color: #79c0ff; margin: 1.5rem 0 0.75rem; border-bottom: 1px solid #21262d; padding-bottom: 0.25rem; }}
  p {{ color: #8b949e; margin-bottom: 1rem; }}
  .summary-grid {{ display: grid; grid-template-columns: repeat(auto-fit, minmax(140px, 1fr)); gap: 1rem; margin: 1rem 0; }}
  .card {{ background: #161b22; border: 1px solid #30363d; border-radius: 8px; padding: 1rem; text-align: center; }}
  .card .num {{ font-size: 2rem; font-weight: 700; color: #58a6ff; }}
  .card .lbl {{ font-size: 0.8rem; color: #8b949e; margin-top: 0.25rem; }}
)";
// The header cells, after the report's own `table` rule.
inline constexpr std::string_view kReportStyleHeaderCells =
    R"(  th {{ background: #161b22; color: #79c0ff; padding: 0.6rem 0.8rem; text-align: left; border-bottom: 2px solid #30363d; font-size: 0.8rem; text-transform: uppercase; }}
)";
// Row hover and code, after the report's own `td` rule.
inline constexpr std::string_view kReportStyleRows = R"(  tr:hover td {{ background: #161b22; }}
  code {{ background: #21262d; border-radius: 4px; padding: 0.1rem 0.4rem; font-size: 0.8rem; color: #d2a8ff; }}
)";
// Last, after the report's own classes.
inline constexpr std::string_view kReportStyleFooter =
    R"(  footer {{ margin-top: 3rem; color: #484f58; font-size: 0.75rem; text-align: center; }}
)";

// The pieces one after another, as one constant text.
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto chars = [] {
    std::array<char, (Parts.size() + ... + 0)> a{};
    auto at = a.begin();
    ((at = std::copy(Parts.begin(), Parts.end(), at)), ...);
    return a;
  }();
  static constexpr std::string_view value{chars.data(), chars.size()};
};

}  // namespace qorv::support
