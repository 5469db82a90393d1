// Which of a font stack's families this machine has: the page keeps only those.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "core/fonts.hpp"

using quillora::platform::installed_families;

namespace {

// A family of this machine, read from fontconfig's own list.
std::string some_installed_family() {
  FcPattern* any = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, any, fields);
  FcChar8* family = nullptr;
  std::string name;
  if (fonts && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch)
    name = reinterpret_cast<const char*>(family);
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(any);
  return name;
}

}  // namespace

TEST(InstalledFonts, KeepsTheInstalledFamiliesInTheirOrder) {
  const std::string family = some_installed_family();
  ASSERT_FALSE(family.empty()) << "the machine has no fonts";
  EXPECT_EQ(installed_families({"No Such Family 7f3a", family, "-apple-system"}), std::vector<std::string>{family});
  EXPECT_EQ(installed_families({family, "No Such Family 7f3a", family}), (std::vector<std::string>{family, family}));
  EXPECT_TRUE(installed_families({}).empty());
}

TEST(InstalledFonts, AGenericNameIsNoInstalledFamily) {
  // Fontconfig would match these with some font; no font is a family of that name.
  EXPECT_TRUE(installed_families({"sans-serif", "monospace", "system-ui", ""}).empty());
}
