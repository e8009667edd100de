#pragma once
// Document URIs as keys: two spellings of one URI are one document.
#include <string>
#include <string_view>

namespace qorv::lsp {

// Scheme and authority in lower case; percent escapes of unreserved
// characters decoded, the hex digits of the others in upper case.
std::string normalise_uri(std::string_view uri);

}  // namespace qorv::lsp
