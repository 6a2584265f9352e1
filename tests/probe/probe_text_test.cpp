/*
 * Tests the line-based text form of a probe: ToText writes the name, the context, two flag lines,
 * the target and type keywords and the payload, then one linkitem block per link. FromText reads
 * that layout back, and LoadFromFile reads it from the numbered temporary probe file. The expected
 * strings are the exact bytes written. They include a leading \x80 byte whenever the probe has a
 * payload, and that byte is absent from the text handed to FromText.
 */
#include <gtest/gtest.h>

#include "paths/paths.h"
#include "probe/probe.h"
#include "tests/support/sandbox.h"

namespace {

// The seventh line is the empty payload after the last newline. Unlike the probes with a payload,
// this text has no leading \x80 byte.
TEST(ProbeText, DefaultProbeWritesSevenLines) {
  EXPECT_EQ(
      TProbe().ToText(),
      "<empty name>\n<empty context>\n<case>\n<allownewprocess>\ntargetunknown\nprobeunknown\n");
}

TEST(ProbeText, FieldsAndLinksInKeyOrder) {
  TProbe probe;
  probe.name = "ZSA";
  probe.context = "ctx";
  probe.caseSensitive = false;
  probe.allowNewProcess = false;
  probe.target = ProbeTargetWaveform;
  probe.type = cnProbeWaveformDir;
  probe.payload = "\x80/tmp/r\xC3\xA9s";
  probe.AddLink(u'b', TclLink, "first b", "second b");
  probe.AddLink(u'a', PlotrixTraceLink, "x", "y");
  probe.AddLink(u'b', FileLink, "replaced", "b2");  // same key: replaces
  // Links come out sorted by key, so 'a' precedes 'b' although 'b' was added first. Each block is
  // the linkitem keyword, then the key, the kind keyword and the two strings.
  const std::string text =
      "ZSA\nctx\n<nocase>\n<disallownewprocess>\ntargetwaveform\nprobewaveformoutputdir\n"
      "/tmp/r\xC3\xA9s\nlinkitem\na\nplotrixtracelink\nx\ny\nlinkitem\nb\nfilelink\nreplaced\nb2";
  EXPECT_EQ(probe.ToText(), "\x80" + text);

  TProbe read;
  // The text is read without its leading \x80 byte. The payload still reads back with it, just as
  // LoadFromFile does for a non-ASCII payload, while the ASCII payloads in ReadingRules do not.
  read.FromText(text);
  EXPECT_EQ(read.name, "ZSA");
  EXPECT_EQ(read.context, "ctx");
  EXPECT_FALSE(read.caseSensitive);
  EXPECT_FALSE(read.allowNewProcess);
  EXPECT_EQ(read.target, ProbeTargetWaveform);
  EXPECT_EQ(read.type, cnProbeWaveformDir);
  EXPECT_EQ(read.payload, "\x80/tmp/r\xC3\xA9s");
  ASSERT_EQ(read.links.size(), 2u);
  EXPECT_EQ(read.links.at(u'a').kind, PlotrixTraceLink);
  EXPECT_EQ(read.links.at(u'b').first, "replaced");
  // Writing the read probe again must reproduce the bytes exactly, which checks that reading loses
  // nothing.
  EXPECT_EQ(read.ToText(), "\x80" + text);
}

TEST(ProbeText, ReadingRules) {
  struct Case {
    const char* text;
    std::string name, context, payload;
    bool caseSensitive, allowNewProcess;
    ProbeTarget target;
    ProbeType type;
    size_t links;
  };
  // The expected values for the empty text show the defaults FromText leaves: case sensitivity
  // off, new processes allowed, and both enums unknown.
  const Case cases[] = {
      // Placeholders: the empty name stays as written, the empty context becomes empty.
      {"<empty name>\n<empty "
       "context>\n<case>\n<allownewprocess>\ntargetschematic\nprobelogevent\nx",
       "<empty name>", "", "x", true, true, ProbeTargetSchematic, ProbeLogEvent, 0},
      // An empty payload line is skipped: the next token becomes the payload.
      {"n\nc\n<case>\n<allownewprocess>"
       "\ntargetschematic\nproberuntcl\n\nlinkitem\na\ntcllink\nf\ns",
       "n", "c", "linkitem", true, true, ProbeTargetSchematic, cnProbeRunTcl, 0},
      {"n\nc\n<case>\n<allownewprocess>\ntargetschematic\nproberuntcl\n", "n", "c", "", true, true,
       ProbeTargetSchematic, cnProbeRunTcl, 0},
      // A payload with a line break reads back as its first line; link reading stops at the rest.
      {"n\nc\n<case>\n<allownewprocess>"
       "\ntargetnotify\nprobenet\nfirst\nsecond\nlinkitem\na\nx\ny\nz",
       "n", "c", "first", true, true, ProbeTargetNotify, ProbeNet, 0},
      // Case of the flags, CR LF line ends, unknown keywords.
      {"n\r\nc\r\n<CASE>\r\n<whatever>"
       "\r\nTargetSchematic\r\nprobe\r\np\r\nlinkitem\r\nk\r\nnokind\r\nf\r\ns",
       "n", "c", "p", false, true, ProbeTargetUnknown, ProbeUnknown, 1},
      {"", "", "", "", false, true, ProbeTargetUnknown, ProbeUnknown, 0},
  };
  for (const auto& c : cases) {
    TProbe probe;
    probe.FromText(c.text);
    EXPECT_EQ(probe.name, c.name) << c.text;
    EXPECT_EQ(probe.context, c.context) << c.text;
    EXPECT_EQ(probe.payload, c.payload) << c.text;
    EXPECT_EQ(probe.caseSensitive, c.caseSensitive) << c.text;
    EXPECT_EQ(probe.allowNewProcess, c.allowNewProcess) << c.text;
    EXPECT_EQ(probe.target, c.target) << c.text;
    EXPECT_EQ(probe.type, c.type) << c.text;
    EXPECT_EQ(probe.links.size(), c.links) << c.text;
    // Only the case-and-keyword case has a link. Its kind line "nokind" is unknown and reads as
    // FileLink, and "<CASE>" in capitals does not count as the lowercase flag.
    if (c.links) {
      EXPECT_EQ(probe.links.begin()->second.kind, FileLink);
    }
  }
}

TEST(ProbeText, ValuesOutsideTheEnumerationsWriteEmptyLines) {
  TProbe probe;
  // Seven and -1 lie outside the enumerations, so no keyword exists for them. They are written as
  // empty lines, which read back as the unknown values.
  probe.target = static_cast<ProbeTarget>(7);
  probe.type = static_cast<ProbeType>(-1);
  probe.payload = "p";
  probe.AddLink(u'\u00e9', static_cast<ProbeLinkKind>(9), "f", "s");
  const std::string text = probe.ToText();
  EXPECT_EQ(text,
            "\x80<empty name>\n<empty context>\n<case>\n<allownewprocess>\n\n\np\nlinkitem\n"
            "\xC3\xA9\n\nf\ns");
  TProbe read;
  read.FromText(text);
  EXPECT_EQ(read.target, ProbeTargetUnknown);
  EXPECT_EQ(read.type, ProbeUnknown);
}

TEST(ProbeText, EveryKeyword) {
  EXPECT_EQ(Keyword(ProbeTargetKorsim), "targetkorsim");
  EXPECT_EQ(Keyword(cnProbeRunTcl), "proberuntcl");
  EXPECT_EQ(Keyword(cnProbeWaveformDir), "probewaveformoutputdir");
  EXPECT_EQ(Keyword(ProbePromptLaunchTargetApp), "probepromptlaunchtargetapp");
  EXPECT_EQ(Keyword(ViewAndHighlightNetLink), "viewandhighlightnetlink");
}

TEST(ProbeFile, LoadFromFile) {
  const std::string path = ProbeFilePath(41);
  // The probe file path is TempFolder() followed by "~tprobe", the number and ".tmp".
  EXPECT_EQ(path, TempFolder() + "~tprobe41.tmp");
  testsupport::WriteFile(path,
                         "\xEF\xBB\xBFZSA\r\n<empty context>\r\n<case>\r\n<allownewprocess>\r\n"
                         "targetschematic\r\nprobelogevent\r\nline \xC3\xA9\r\n");
  TProbe probe;
  probe.LoadFromFile(41);
  // The file starts with three marker bytes and uses CR LF line ends, and it still loads.
  EXPECT_TRUE(probe.valid);
  EXPECT_EQ(probe.fileNumber, 41u);
  EXPECT_EQ(probe.payload, "\x80line \xC3\xA9");

  TProbe missing;
  missing.LoadFromFile(42);
  // fileNumber is set even when the file is missing, and an empty file is not valid either.
  EXPECT_FALSE(missing.valid);
  EXPECT_EQ(missing.fileNumber, 42u);
  testsupport::WriteFile(ProbeFilePath(43), "");
  TProbe empty;
  empty.LoadFromFile(43);
  EXPECT_FALSE(empty.valid);
}

}  // namespace
