#pragma once
// The settings window's message boxes, shown through the installed prompt (a scripted one in the
// tests). Texts are marked UTF-8.
#include <string>

void ShowErrorBox(const std::string& text);
void ShowWarningBox(const std::string& text);
void ShowInformationBox(const std::string& text);
// A Yes/No question without an icon; true for Yes.
bool AskYesNo(const std::string& text);
