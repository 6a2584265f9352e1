#pragma once
// The Test button's diagnostic: the worker's self-test where the settings say, its report
// appended to the log, and the log opened in the desktop's editor.
class ZsaSettings;

void RunDiagnosticTest(const ZsaSettings& settings);
