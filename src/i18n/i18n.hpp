// The process-wide current language: "zh-CN" until the settings load sets it. Nothing chooses a
// text by it; the core's messages are Chinese whatever its value.
#pragma once

#include <string>

namespace tolvik::i18n {

void set_current_language(std::string language);

// A copy of the current language.
[[nodiscard]] std::string current_language();

}  // namespace tolvik::i18n
