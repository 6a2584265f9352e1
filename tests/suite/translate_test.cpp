/*
 * Checks gTranslate case by case. It removes a leading "__$$Translatable$$_" marker and passes
 * text without the marker through unchanged. The exact expected bytes for non-ASCII input are
 * fixed, including when a leading \x80 byte appears.
 */
#include "suite/translate.h"

#include <gtest/gtest.h>

namespace {

TEST(Translate, TheTextAfterTheMarker) {
  struct Case {
    const char* text;
    const char* translated;
  };
  const Case cases[] = {
      {"__$$Translatable$$_exit -now\n", "exit -now\n"},
      {"__$$Translatable$$_", ""},
      {"exit -now\n", "exit -now\n"},
      {"", ""},
      {"__$$Translatable$$_zo\xC3\xAB",
       "\x80"
       "zo\xC3\xAB"},
      {"\x80"
       "__$$Translatable$$_zo\xC3\xAB",
       "\x80"
       "zo\xC3\xAB"},
      {"__$$Translatable$$_\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(gTranslate(c.text), c.translated) << c.text;
}

}  // namespace
