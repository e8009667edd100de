#pragma once
// The settings texts carried by the program: the manifest template "qorv"
// and one template per integration name.
#include <optional>
#include <string_view>

namespace qorv::config {

// The template whose name equals `name` exactly, or none.
std::optional<std::string_view> get_template_content(std::string_view name);

}  // namespace qorv::config
