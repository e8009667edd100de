#pragma once
// The typed event each chain link carries, and its externally tagged JSON.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qorv::evidence {

struct EvidenceKind {
  struct NetworkConnect {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const NetworkConnect&, const NetworkConnect&) = default;
  };
  struct FileRead {
    std::string path;
    friend bool operator==(const FileRead&, const FileRead&) = default;
  };
  struct FileWrite {
    std::string path;
    friend bool operator==(const FileWrite&, const FileWrite&) = default;
  };
  struct ProcessSpawn {
    std::string command;
    friend bool operator==(const ProcessSpawn&, const ProcessSpawn&) = default;
  };
  struct KeyDerive {
    std::string algorithm;
    friend bool operator==(const KeyDerive&, const KeyDerive&) = default;
  };
  struct CryptoSign {
    std::string key_id;
    friend bool operator==(const CryptoSign&, const CryptoSign&) = default;
  };
  struct GuardCheck {
    std::string name;
    bool passed = false;
    friend bool operator==(const GuardCheck&, const GuardCheck&) = default;
  };
  struct ProbeResult {
    std::string target;
    std::string result;
    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
  };
  struct Custom {
    std::string tag;
    std::string detail;
    // The statement's details as canonical compact JSON (an array of
    // one-member objects, in the order written); empty when it has none,
    // and then not written, so such a link hashes as it always has.
    std::string details = {};
    friend bool operator==(const Custom&, const Custom&) = default;
  };

  // Alternatives in their fixed order; kVariantNames follows it.
  using Variant = std::variant<NetworkConnect, FileRead, FileWrite, ProcessSpawn, KeyDerive, CryptoSign, GuardCheck,
                               ProbeResult, Custom>;
  static constexpr std::array<std::string_view, 9> kVariantNames = {
      "NetworkConnect", "FileRead", "FileWrite", "ProcessSpawn", "KeyDerive",
      "CryptoSign",     "GuardCheck", "ProbeResult", "Custom"};

  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, EvidenceKind>)
  EvidenceKind(T&& v) : value(std::forward<T>(v)) {}

  std::string_view name() const { return kVariantNames[value.index()]; }

  friend bool operator==(const EvidenceKind&, const EvidenceKind&) = default;
};

// {"Custom":{"tag":"alert","detail":"x"}}: the variant name, then its fields
// in declaration order; compact, texts escaped as append_json_string does.
void append_kind_json(std::string& out, const EvidenceKind& kind);
std::string to_json(const EvidenceKind& kind);

}  // namespace qorv::evidence
