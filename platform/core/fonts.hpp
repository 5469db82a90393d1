#pragma once

#include <string>
#include <vector>

namespace quillora::platform {

// The families of `names` that this machine's fonts provide, in the order given. The page's font
// stacks name families of other systems; each one missing costs the web process a font lookup for
// every size and weight it draws, so the page keeps only the ones found here.
std::vector<std::string> installed_families(const std::vector<std::string>& names);

}  // namespace quillora::platform
