#include "core/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace quillora::platform {
namespace {

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

}  // namespace

std::vector<std::string> installed_families(const std::vector<std::string>& names) {
  std::vector<std::string> found;
  const std::unique_ptr<FcObjectSet, ObjectSetFree> fields(FcObjectSetBuild(FC_FAMILY, nullptr));
  for (const std::string& name : names) {
    // A listing, not a match: a match always answers with some font, the family asked for or not.
    const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    const std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), fields.get()));
    if (fonts && fonts->nfont > 0) found.push_back(name);
  }
  return found;
}

}  // namespace quillora::platform
