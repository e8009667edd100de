#pragma once
// Indicators of compromise in free text: CVE identifiers, URLs, SHA-256 and
// MD5 digests, IPv4 addresses, e-mail addresses and domain names, found by
// fixed expressions in one pass each, linear in the text.
#include <string_view>
#include <vector>

#include "nerith/types.h"

namespace qorv::nerith {

// Every indicator of the first kind in text order, then the next kind, and
// so on; no de-duplication. A digest inside a longer digest is skipped, and
// so is a domain inside a URL, an e-mail address or an IPv4 address.
std::vector<Ioc> extract_iocs(std::string_view text);

}  // namespace qorv::nerith
