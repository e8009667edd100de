// An empty ICU common data archive for the static release qorv. Every ICU
// call qorv makes (character properties, case mapping, property sets) reads
// the tables compiled into libicuuc itself; the 30 MB data archive holds
// locales, converters, collation and break rules, none of which qorv uses.
// A lookup that did reach the archive finds nothing and fails with an ICU
// error status instead of reading locale data.
#include <cstdint>

#include <unicode/udata.h>
#include <unicode/utypes.h>

namespace {

// The layout ICU checks at the entry point: a data header (magic 0xda27 and
// the "CmnD" common-data format), padded to 32 bytes, then the entry count.
struct EmptyCommonData {
  std::uint16_t header_size;
  std::uint8_t magic1, magic2;
  UDataInfo info;
  std::uint8_t padding[32 - 4 - sizeof(UDataInfo)];
  std::uint32_t count;
};
static_assert(sizeof(UDataInfo) == 20);

}  // namespace

extern "C" U_EXPORT const EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32,
    0xda,
    0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0, {'C', 'm', 'n', 'D'}, {1, 0, 0, 0}, {0, 0, 0, 0}},
    {},
    0,
};
