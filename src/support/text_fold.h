#pragma once
// The one place texts are made comparable: compatibility normalisation
// (NFKC: fullwidth digits and letters, ligatures, mathematical letters read
// as the plain ones) and Unicode case folding ("KILL" with a Kelvin sign is
// kill). Verbs, intent lists, safety-net names and addresses all pass here,
// so a spelling that one reader takes for another is taken so by every rule.
#include <string>
#include <string_view>

namespace qorv::support {

// The compatibility normal form (NFKC). Bytes that are not UTF-8 are kept as
// they are; a text of ASCII only is returned unchanged.
std::string nfkc(std::string_view text);

// As nfkc, with the full stops a resolver reads as "." (ideographic,
// fullwidth and halfwidth) made "."; what addresses and host names are
// read from.
std::string nfkc_dots(std::string_view text);

// Unicode case folding, without normalisation: how verbs and intent entries
// are compared. Bytes that are not UTF-8 fold to U+FFFD.
std::string fold_case(std::string_view text);

// Compatibility normal form, folded, normal form again (the folding may
// leave a text that is no longer normalised): how names are compared.
std::string fold_name(std::string_view text);

}  // namespace qorv::support
