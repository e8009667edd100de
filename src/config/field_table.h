#pragma once
// Building blocks of record field tables: a record is a struct plus one
// QORV_RECORD table whose rows name the struct's members in declaration
// order. Included only by the .cpp files that define records.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/enforcement_level.h"
#include "config/settings_reader.h"

namespace qorv::config::detail {

template <class R>
struct RecordOf;  // specialised by QORV_RECORD: fields and type

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

template <class T>
struct Unoptional {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unoptional<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <class T>
consteval FieldKind kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return FieldKind::Text;
  else if constexpr (std::is_same_v<T, bool>) return FieldKind::Boolean;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return FieldKind::U64;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return FieldKind::U32;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return FieldKind::TextList;
  else if constexpr (std::is_same_v<T, EnforcementLevel>) return FieldKind::Level;
  else return FieldKind::Record;
}

template <auto M>
void* slot_of(void* rec) {
  using Member = MemberOf<decltype(M)>;
  auto& f = static_cast<typename Member::Class*>(rec)->*M;
  if constexpr (Unoptional<typename Member::Type>::optional)
    return &f.emplace();
  else
    return &f;
}

// One row of a field table; the kind follows from the member's type, and
// rules that the kind cannot have stop the build.
template <auto M>
consteval FieldDesc field(std::string_view key, Rule absent, Rule missing, bool keyed_only = false) {
  using T = typename MemberOf<decltype(M)>::Type;
  using U = Unoptional<T>;
  constexpr FieldKind kind = kind_of<typename U::type>();
  if (U::optional != (absent == Rule::None)) throw "an optional field, and only it, is none when its key is absent";
  if (!U::optional && missing == Rule::None) throw "only an optional field can be none for a missing element";
  const RecordType* record = nullptr;
  if constexpr (kind == FieldKind::Record) record = &RecordOf<typename U::type>::type;
  if (keyed_only && missing != Rule::Default) throw "a field read by key only keeps its default in the positional form";
  return FieldDesc{key, kind, U::optional, absent, missing, record, &slot_of<M>, keyed_only};
}

consteval std::span<const FieldDesc> checked(std::span<const FieldDesc> fields) {
  if (fields.size() > 64) throw "a record holds at most 64 fields";
  return fields;
}

}  // namespace qorv::config::detail

// QORV_FIELD(key, absent, missing): the member named `key` of the record.
#define QORV_FIELD(key, absent, missing) \
  ::qorv::config::detail::field<&R::key>(#key, ::qorv::config::Rule::absent, ::qorv::config::Rule::missing)

// QORV_KEYED_FIELD(key, absent): a member read by its key only; the
// positional form never fills it.
#define QORV_KEYED_FIELD(key, absent)                                                                  \
  ::qorv::config::detail::field<&R::key>(#key, ::qorv::config::Rule::absent, ::qorv::config::Rule::Default, \
                                         true)

// QORV_RECORD(Type, rows...): the field table of Type, in declaration order.
#define QORV_RECORD(Type, ...)                                                            \
  template <>                                                                             \
  struct detail::RecordOf<Type> {                                                         \
    using R = Type;                                                                       \
    static constexpr FieldDesc fields[] = {__VA_ARGS__};                                  \
    static constexpr RecordType type{#Type, detail::checked(fields)};                     \
  };                                                                                      \
  template <>                                                                             \
  const RecordType& record_type<Type>() {                                                 \
    return detail::RecordOf<Type>::type;                                                  \
  }
