#include "support/json_text.h"
#include "support/ascii.h"

namespace qorv::support {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending stretch copied as is
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 8: out.push_back('b'); break;
      case 9: out.push_back('t'); break;
      case 10: out.push_back('n'); break;
      case 12: out.push_back('f'); break;
      case 13: out.push_back('r'); break;
      default:
        out += "u00";
        out.push_back(kHexLower[c >> 4]);
        out.push_back(kHexLower[c & 0xf]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace qorv::support
