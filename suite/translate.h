#pragma once
// The suite's text translation.
#include <string>

// Displayable text for a text that carries the marker "__$$Translatable$$_": the text after the
// marker. A text without the marker is displayable already and comes back unchanged.
std::string gTranslate(const std::string& text);
