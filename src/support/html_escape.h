#pragma once
// The one HTML text escaper for every page the system writes, so that no
// page inserts outside text as markup.
#include <string>
#include <string_view>

namespace qorv::support {

// `text` with & < > " ' written as &amp; &lt; &gt; &quot; &#39;; safe both
// between tags and inside a quoted attribute value.
std::string html_escape(std::string_view text);
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace qorv::support
