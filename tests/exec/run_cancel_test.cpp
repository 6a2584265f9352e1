/*
 * Checks RunCancel by what its calls do: a cancel runs its marking action once and ends an
 * attached connection once, an attach after a cancel throws, writes after a cancel are refused,
 * and a final write makes later cancels fail. CountedConnection records how often EndNow was
 * called, and Thrown turns the exception's message into text so each case compares strings.
 */
#include "exec/run_cancel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "suite/connection_module.h"

namespace {

// A connection that only counts how often it was ended.
class CountedConnection : public TConnectionModule {
 public:
  // Every override reports success or zero bytes, so EndNow is the only call whose effect the
  // tests can observe.
  bool InitConnection(const std::vector<wchar_t>&, std::string&) override { return true; }
  bool Send(const char*, std::uint64_t, std::string&) override { return true; }
  bool SendPart(const char*, std::uint64_t, std::string&) override { return true; }
  int Recv(char*, int, std::string&) override { return 0; }
  int RecvData(char*, int, std::string&) override { return 0; }
  int RecvLines(char*, int, std::string&) override { return 0; }
  bool IsConnected() override { return true; }
  void EndInput() override {}
  void EndNow() override { ++ended; }
  void SetRunningCommand(std::optional<int>) override {}
  // Counts EndNow calls; after two cancels and a refused attach the tests expect exactly 1.
  int ended = 0;
};

// Returns the message of a quorinserverexception thrown by action, or "nothing" when action
// returns normally; exceptions of any other type are not caught here.
std::string Thrown(const std::function<void()>& action) {
  try {
    action();
  } catch (const quorinserverexception& e) {
    return e.what();
  }
  return "nothing";
}

TEST(RunCancel, EndsTheAttachedWorkerAndMarksTheJobOnce) {
  RunCancel cancel;
  CountedConnection connection;
  cancel.attach(connection);
  int marked = 0;
  EXPECT_TRUE(cancel.cancel([&] { ++marked; }));
  // The second cancel still returns true, but its action does not run and the connection is not
  // ended again, as marked and ended both staying at 1 show.
  EXPECT_TRUE(cancel.cancel([&] { ++marked; }));
  EXPECT_TRUE(cancel.cancelled());
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(connection.ended, 1);
  // Once detached, the connection is the run's alone again.
  cancel.detach();
  // After a cancel, attach throws the cancellation message instead of handing the connection over,
  // and it does not call EndNow again.
  EXPECT_EQ(Thrown([&] { cancel.attach(connection); }), "Cancelled by the user");
  EXPECT_EQ(connection.ended, 1);
}

TEST(RunCancel, TheRunsWritesAfterACancelAreRefused) {
  RunCancel cancel;
  std::vector<std::string> statuses;
  cancel.write([&] { statuses.push_back("running"); });
  // The cancel's own action runs, so "failed" follows "running"; the writes after it, final or
  // not, throw before their actions run.
  cancel.cancel([&] { statuses.push_back("failed"); });
  EXPECT_EQ(Thrown([&] { cancel.write([&] { statuses.push_back("postprocessing"); }); }),
            "Cancelled by the user");
  EXPECT_EQ(Thrown([&] { cancel.write([&] { statuses.push_back("finished"); }, true); }),
            "Cancelled by the user");
  EXPECT_EQ(Thrown([&] { cancel.check(); }), "Cancelled by the user");
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "failed"}));
}

TEST(RunCancel, ARunThatWroteItsFinalStatusCannotBeCancelled) {
  RunCancel cancel;
  std::string status;
  // Passing true makes this the final write: afterwards cancel returns false, cancelled stays
  // false and check throws nothing.
  cancel.write([&] { status = "finished"; }, true);
  EXPECT_FALSE(cancel.cancel([&] { status = "failed"; }));
  EXPECT_FALSE(cancel.cancelled());
  EXPECT_EQ(status, "finished");
  EXPECT_EQ(Thrown([&] { cancel.check(); }), "nothing");
}

}  // namespace
