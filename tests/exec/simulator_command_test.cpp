/*
 * Checks lineBufferedCommand: when the command's first word names the ngspice program, even by a
 * full path, the line gets a shell substitution that adds stdbuf -oL where the host has stdbuf.
 * Other names, ngspice as a later word, or an empty command leave the line unchanged.
 */
#include "exec/simulator_command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimulatorCommand, NgspiceRunsLineBufferedWhereTheHostHasStdbuf) {
  const std::string prefix = "$(command -v stdbuf >/dev/null 2>&1 && echo stdbuf -oL) ";
  const struct {
    std::string command;
    bool lineBuffered;
  } cases[] = {
      {"ngspice -b", true},
      {"ngspice", true},
      {"  /opt/ngspice-39/bin/ngspice -b", true},
      {"xngspice -b", false},
      {"ngspice_con", false},
      {"/opt/ngspice/bin/fake.sh ngspice", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string line = c.command + " -r rc.out rc.cir";
    EXPECT_EQ(lineBufferedCommand(c.command, line), c.lineBuffered ? prefix + line : line)
        << c.command;
  }
}

}  // namespace
