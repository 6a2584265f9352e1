// The top-level parameters of a netlist and the copy that a sweep's point simulates.
#include "zsactl/netlist_params.h"

#include <gtest/gtest.h>

namespace {

using Names = std::set<std::string>;

TEST(NetlistParams, FindsTopLevelDefinitionsOnly) {
  const struct {
    const char* netlist;
    Names names;
  } cases[] = {
      {"* title\n.param R=1k C=1n\n.end\n", {"r", "c"}},
      {"* title\n.PARAM Vdd = 1.8, Gain={2*Vdd}\n", {"vdd", "gain"}},
      {"* title\n.param a=1\n+ b=2\n* a comment between\n+ c='a+b'\n", {"a", "b", "c"}},
      {"* title\n.param f(x)={x*2} w=3\n", {"w"}},
      // A "(" after a name opens a function's arguments only up to its own ")", not to one in a
      // later value: here "g(" and what follows are no definition of g.
      {"* title\n.param g(} r=2, f(x, y)=x\n", {"r"}},
      {"* title\n.param w=3 ; q=4\n.param e=5 $ z=6\n", {"w", "e"}},
      // Inside a subcircuit, a library section or a control section: not top-level.
      {"* title\n.subckt amp in out\n.param gain=10\n.ends\n.lib fast\n.param speed=2\n.endl\n"
       ".control\n.param nope=1\n.endc\n.param top=1\n",
       {"top"}},
      // A library line that names a file, read as the job's inputs are found, opens no section.
      {"* title\n.lib 'kit/a;b.lib' tt\n.param r=1\n.lib\n+ kit/c.lib ss\n.param c=2\n",
       {"r", "c"}},
      // Line ends of CR CR LF: a ".lib" without a name opens no section, a line with nothing
      // else ends no statement.
      {"* title\n.lib \r\r\n.param r=1\n", {"r"}},
      {"* title\n.subckt amp a b\n.ends\r\r\n.param r=1\n", {"r"}},
      // Every blank the include reader takes parts words and starts a comment; a quote ends the
      // keyword, so ".lib\"fast\"" opens a section.
      {"* title\n.param\fr=1\vq=2\f$ z=3\n", {"r", "q"}},
      {"* title\n.lib\"fast\"\n.param s=1\n.endl\n.param t=1\n", {"t"}},
      {"* title\n.param r=1\r\r\n\r\r\n+ c=2\r\r\n", {"r", "c"}},
      // Blanks may stand before a continuation's "+", as the include reader takes it.
      {"* title\n.param r=1\n  \t+ c=2\n", {"r", "c"}},
      // The first line is the title.
      {".param title=1\n.param r=1\n", {"r"}},
      {"* title\nR1 a b {R}\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TopLevelParams(c.netlist), c.names) << c.netlist;
}

NetlistEdits Edits(std::map<std::string, std::string> params) {
  NetlistEdits edits;
  edits.params = std::move(params);
  edits.originalFolder = "/work/design";
  edits.copyFolder = "/work/design/rc_sweep/1_R=2k";
  return edits;
}

TEST(NetlistParams, ReplacesTheSweptDefinitionsAndKeepsTheRest) {
  const struct {
    const char* netlist;
    std::map<std::string, std::string> params;
    const char* copy;
  } cases[] = {
      {"* rc\n.param R=1k C=1n\nR1 a b {R}\n.end\n",
       {{"r", "2k"}},
       "* rc\n.param R=2k C=1n\nR1 a b {R}\n.end\n"},
      {"* rc\n  .Param r = 1k , c={1n*2}\n", {{"r", "2k"}}, "* rc\n  .Param r=2k , c={1n*2}\n"},
      {"* rc\n.param a=1\n+ b=2 $ note\n+ c=3\n.end\n",
       {{"b", "20"}, {"c", "30"}},
       "* rc\n.param a=1  b=20  c=30\n.end\n"},
      // Every top-level definition, not one in a subcircuit.
      {"* rc\n.param r=1\n.subckt x a\n.param r=5\n.ends\n.param r=2\n",
       {{"r", "9"}},
       "* rc\n.param r=9\n.subckt x a\n.param r=5\n.ends\n.param r=9\n"},
      // A continuation line that is all comment stays out of the line written anew.
      {"* rc\n.param r=1\n+$ two\n+ c=2\n", {{"c", "5"}}, "* rc\n.param r=1   c=5\n"},
      // What the reader takes for no definition stays as written, so the copy reads the same.
      {"* rc\n.param 'note' r=1 f(x)= =x\n", {{"r", "2"}}, "* rc\n.param 'note' r=2 f(x)= =x\n"},
      {"* rc\n.param g( r=1) s=1\n", {{"s", "2"}}, "* rc\n.param g( r=1) s=2\n"},
      // The keyword on a "+" line after a line that is all comment.
      {"* rc\n$ note\n+ .param r=1\n", {{"r", "2"}}, "* rc\n  .param r=2\n"},
      // A line without a swept definition is left as it stands.
      {"* rc\r\n.param  x = 1   $ kept\r\n", {{"r", "1"}}, "* rc\n.param  x = 1   $ kept\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EditedNetlist(c.netlist, Edits(c.params)), c.copy) << c.netlist;
}

TEST(NetlistParams, IncludesStillNameTheOriginalFiles) {
  const std::string netlist =
      "* rc\n.include models/r.mod\n.INC \"../shared/c.mod\"\n.lib 'lib/corners.lib' tt\n"
      ".include /opt/pdk/abs.mod\n.lib fast\n.endl\n"
      // The simulator's abbreviations of ".include", and a path on a continuation line.
      ".incl models/q.mod\n.inclu 'models/d.mod' ; diodes\n.lib\n* corners\n+ lib/ss.lib "
      "ss\n.end\n";
  EXPECT_EQ(EditedNetlist(netlist, Edits({})),
            "* rc\n.include ../../models/r.mod\n.INC \"../../../shared/c.mod\"\n"
            ".lib '../../lib/corners.lib' tt\n.include /opt/pdk/abs.mod\n.lib fast\n.endl\n"
            ".incl ../../models/q.mod\n.inclu '../../models/d.mod' ; diodes\n.lib\n* corners\n"
            "+ ../../lib/ss.lib ss\n.end\n");
}

TEST(NetlistParams, SetsTheTemperatureAndAddsTheControlSectionBeforeTheEnd) {
  NetlistEdits edits = Edits({});
  edits.temperature = "85";
  edits.rawFile = "rc.raw";
  EXPECT_EQ(EditedNetlist("* rc\n.temp 27\n.tran 1n 1u\n.end\n", edits),
            "* rc\n* (zsactl sweep sets .temp below) .temp 27\n.tran 1n 1u\n.temp 85\n"
            "* zsactl sweep: run, measure and write the waveforms in batch mode\n.control\nrun\n"
            "write rc.raw\nquit\n.endc\n.end\n");
  // The old temperature goes with its continuations, blanks before their "+" or not: left
  // behind, "30" would continue the ".lib" before it and open a library section.
  EXPECT_EQ(EditedNetlist("* rc\n.lib\n.temp 27\n+ 28\n  + 30\n.end\n", edits),
            "* rc\n.lib\n* (zsactl sweep sets .temp below) .temp 27\n.temp 85\n"
            "* zsactl sweep: run, measure and write the waveforms in batch mode\n.control\nrun\n"
            "write rc.raw\nquit\n.endc\n.end\n");
  // A netlist with a control section of its own keeps it and gets none; one without ".end"
  // gets the lines at its end.
  EXPECT_EQ(EditedNetlist("* rc\n.control\nrun\n.endc\n.end\n", edits),
            "* rc\n.control\nrun\n.endc\n.temp 85\n.end\n");
  edits.temperature.reset();
  EXPECT_EQ(EditedNetlist("* rc\n.tran 1n 1u", edits),
            "* rc\n.tran 1n 1u\n* zsactl sweep: run, measure and write the waveforms in batch "
            "mode\n.control\nrun\nwrite rc.raw\nquit\n.endc\n");
}

}  // namespace
