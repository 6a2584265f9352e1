#pragma once
// "zsactl settings": the agent's settings by the names they are stored under, read and written
// through the settings store; for headless users the only settings window.
#include <string>

class ZsaSettings;

// "Name = value", one line per setting.
std::string SettingsList(const ZsaSettings& settings);
// One setting's value as "zsactl settings NAME VALUE" takes it. The name is matched without
// regard to letter case; an unknown one throws CtlError (kExitUsage).
std::string SettingValue(const ZsaSettings& settings, const std::string& name);
// Sets one setting from its text and gives its name as stored; an unknown name or a value of the
// wrong kind throws CtlError (kExitUsage) saying what the setting takes. Saving is the caller's.
std::string ChangeSetting(ZsaSettings& settings, const std::string& name, const std::string& value);
// Every setting with what it takes and what it means, for the help text.
std::string SettingsCatalogue();
