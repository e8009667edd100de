/*
 * Files older bindings by name, so a look-up need not scan every open one.
 */
#include "sema/type_env.h"

namespace qorv::sema {

// With nothing filed yet, the 17th define() files places 0 to 15.
void TypeEnv::file_newest() {
  for (std::size_t i = filed_; i < live_.size(); ++i) {
    const std::uint32_t entry = names_.intern(live_[i].name);
    names_.at(entry).push_back(static_cast<std::uint32_t>(i));
    entries_.push_back(entry);
  }
  filed_ = live_.size();
}

void TypeEnv::unfile(std::size_t start) {
  // Each name's places rise, so those from `start` on are its newest.
  for (std::size_t i = start; i < filed_; ++i) names_.at(entries_[i]).pop_back();
  entries_.resize(start);
  filed_ = start;
  // entries_ is empty by now, so no index into the dropped table remains.
  if (filed_ == 0 && names_.size() > kForgetPast) names_ = {};
}

const Binding* TypeEnv::filed(std::string_view name) const {
  const auto* places = names_.get(name);
  // Unfiling can leave a name's entry with no places.
  if (!places || places->empty()) return nullptr;
  return &live_[places->back()].binding;
}

}  // namespace qorv::sema
