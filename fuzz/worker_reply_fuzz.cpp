// The worker's side of the protocol as the agent reads it: the greeting, a command's reply, and
// the stream of a running command (output with control replies among it) through the simulator
// output filter and its progress reader, all from a fake connection that hands out the input as
// the worker's output. The first byte's bits choose the filter's display settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "exec/output_filter.h"
#include "exec/scheduler.h"
#include "exec/worker_protocol.h"
#include "exec/worker_reply.h"
#include "fuzz/fuzz_database.h"
#include "jobs/rundb.h"
#include "suite/connection_module.h"

namespace {

class ScriptedWorker : public TConnectionModule {
 public:
  explicit ScriptedWorker(std::string_view output) : output_(output) {}

  bool InitConnection(const std::vector<wchar_t>&, std::string&) override { return true; }
  bool Send(const char*, std::uint64_t, std::string&) override { return true; }
  bool SendPart(const char*, std::uint64_t, std::string&) override { return true; }
  int Recv(char* buffer, int capacity, std::string& error) override {
    const std::size_t line = output_.find('\n');
    return Give(buffer, line == std::string_view::npos ? output_.size() : line + 1, capacity,
                error);
  }
  int RecvData(char* buffer, int capacity, std::string& error) override {
    return Give(buffer, output_.size(), capacity, error);
  }
  int RecvLines(char* buffer, int capacity, std::string& error) override {
    const auto limit = std::min(output_.size(), static_cast<std::size_t>(capacity));
    const std::size_t last = output_.substr(0, limit).rfind('\n');
    return Give(buffer, last == std::string_view::npos ? output_.size() : last + 1, capacity,
                error);
  }
  bool IsConnected() override { return !output_.empty(); }
  void EndInput() override {}
  void EndNow() override { output_ = {}; }
  void SetRunningCommand(std::optional<int>) override {}

 private:
  int Give(char* buffer, std::size_t wanted, int capacity, std::string& error) {
    if (output_.empty()) {
      error = "the worker ended";
      return 0;
    }
    const std::size_t n = std::min(wanted, static_cast<std::size_t>(capacity));
    std::memcpy(buffer, output_.data(), n);
    output_.remove_prefix(n);
    return static_cast<int>(n);
  }

  std::string_view output_;
};

}  // namespace

// Failures are exceptions, as the job's run takes them: quorinserverexception, and
// std::invalid_argument for a number the worker garbled.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const WorkerReply reply(output);
  reply.display();
  reply.value();
  reply.accepts("DONE");

  ScriptedWorker worker(output);
  WorkerProtocol protocol(
      worker, [](const std::string&) {}, [] { return 0.0; });
  try {
    protocol.checkWorkerGreeting();
  } catch (const std::exception&) {
  }
  try {
    protocol.sendSimpleCommand("CREATEJOB 1\r\n", "failed to create the job");
  } catch (const std::exception&) {
  }
  CRundb& db = fuzz::Database();
  static const std::int64_t job = db.newjob("fuzz");
  const unsigned bits = size ? data[0] : 0;
  SimulatorOutputFilter filter(
      {bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8),
       bits & 16 ? (bits & 64 ? &gridEngineScheduler() : &slurmScheduler()) : nullptr},
      [](const std::string&, bool) {});
  filter.viewerDuringPending = bits & 32;
  try {
    protocol.runRemoteCommand(
        "EXEC sim\r\n",
        [&](std::string_view chunk) { filter.handleSimulatorOutput(chunk, db, job, [] {}); },
        [](std::int32_t) {});
  } catch (const std::exception&) {
  }
  return 0;
}
