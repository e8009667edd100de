/*
 * Pairs each path with a plain function returning text by value, so pages can be built by walking
 * one table.
 */
#pragma once
// The fixed pages of the site, in the order they are written.
#include <span>
#include <string>
#include <string_view>

namespace qorv::doc {

struct FixedPage {
  // Does not own its characters, which must outlive the entry.
  std::string_view path;
  std::string (*build)();
};
// The span only views the entries, so their array must outlive the call.
std::span<const FixedPage> fixed_pages();

std::string page_getting_started();
std::string page_language_guide();
std::string page_cmd_core();
std::string page_cmd_security();
std::string page_cmd_cloud();
std::string page_cmd_devops();
std::string page_cmd_evidence();
std::string page_cmd_nerith();
std::string page_cmd_reporting();
std::string page_ex_brute_force();
std::string page_ex_ransomware();
std::string page_ex_cloud_key_leak();
std::string page_ex_devsecops();
std::string page_ex_zero_trust();
std::string page_concept_kinetic();
std::string page_concept_evidence();
std::string page_concept_intent();

}  // namespace qorv::doc
