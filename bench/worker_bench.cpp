// The worker connection beside plain pipes and ssh, side by side in one run: file transfer (P1),
// start-up (P2) and a command's output streamed through the output filter (P3). Each figure is
// the best of several runs, ours and the baseline taking turns. Needs root for the test sshd
// that plays the remote host "simhost". See bench/README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exec/output_filter.h"
#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "settings/zsa_settings.h"
#include "suite/ssh_command.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

// The job id is passed to the worker's options and to CREATEJOB. It also names the remote job
// folder that the baselines read and write directly, as "$TMPDIR"/<id>/p1.raw, so the two must
// always agree.
constexpr const char* kUuid = "7d3e1f0a-5b2c-4e8d-9f61-0c4a2b8e7d15";

struct Options {
  // Transfer shifts this left by 20, so the default of 256 gives 268435456 bytes.
  std::uintmax_t mebibytes = 256;
  int lines = 1000000;
  int runs = 3;
  std::string only;    // P1, P2 or P3; empty for all
  bool local = true;   // the rows of this computer
  bool remote = true;  // the rows of simhost
};

// Uses the steady clock, so a wall-clock adjustment during a run cannot stretch or shrink a
// figure.
double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A contender of a side-by-side timing: what readies a run (not timed), and the run.
struct Contender {
  std::function<void()> run;
  // Defaults to doing nothing, so a contender built from a run alone gets no untimed preparation.
  std::function<void()> prepare = [] {};
};

// The best seconds of ours and of the baseline, the two taking turns: on a shared machine the
// fastest run is the one that others disturbed least.
std::pair<double, double> TimeSideBySide(int runs, const Contender& ours,
                                         const Contender& baseline) {
  // Both start at 1e9 so that the first run always replaces them; with runs of 0 or less, both
  // stay 1e9.
  double a = 1e9, b = 1e9;
  // Each round prepares and times ours, then prepares and times the baseline. Preparation sits
  // outside SecondsOf, so deleting last run's file is never counted.
  for (int i = 0; i < runs; ++i) {
    ours.prepare();
    a = std::min(a, SecondsOf(ours.run));
    baseline.prepare();
    b = std::min(b, SecondsOf(baseline.run));
  }
  return {a, b};
}

void Shell(const std::string& command) {
  // Any nonzero status from std::system ends the whole process at once with status 1; it does not
  // throw.
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

// ssh as the program starts it, sharing its connections; the remote command is one word.
std::string Ssh(const std::string& remoteCommand) {
  // -T asks for no terminal, and "--" ends ssh's options before the alias. The remote command is
  // quoted for the local shell only, so simhost's shell still reads it: $TMPDIR and redirections
  // inside it expand on simhost.
  std::string line = "ssh";
  for (const std::string& option : SshCommonOptions(testsupport::SshFixture::kAlias))
    line += " " + ShellQuote(option);
  return line + " -T -- " + testsupport::SshFixture::kAlias + " " + ShellQuote(remoteCommand);
}

void MakeRandomFile(const std::string& path, std::uintmax_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The fixed seed gives every run and every invocation the same bytes.
  std::mt19937_64 random(42);
  // 1 << 17 words of 8 bytes each, so every refill makes 1 MiB.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uintmax_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    // The last block is cut to what is left; for example, 1.5 MiB is written as 1 MiB and then 0.5
    // MiB.
    const size_t bytes = std::min<std::uintmax_t>(size - written, block.size() * 8);
    std::fwrite(block.data(), 1, bytes, file);
    written += bytes;
  }
  std::fclose(file);
}

// Lines as a transient simulation prints them: mostly progress, some analysis lines.
void MakeSimulatorOutput(const std::string& path, int count) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  for (int i = 0; i < count; ++i) {
    // Of every eight lines, one is progress, one is a warning and six are step lines.
    switch (i % 8) {
      case 0:
        std::fprintf(file, "Simulation progress: %d.%d %% (time = %de-12 s)\n", i * 100 / count,
                     i % 10, i);
        break;
      case 1:
        std::fprintf(file, "WARNING: timestep too small at node n%d\n", i % 977);
        break;
      default:
        std::fprintf(file, "  step %8d  time %.6e  iterations %d\n", i, i * 1e-12, i % 7 + 1);
    }
  }
  std::fclose(file);
}

ZsaSettings SettingsFor(bool remote) {
  ZsaSettings settings;
  // An empty computer gives a session on this computer; the alias gives one on simhost through
  // ssh.
  settings.computer = remote ? testsupport::SshFixture::kAlias : "";
  settings.username.clear();
  settings.remoteLogFolder.clear();
  return settings;
}

// One connection to a worker that has created its job folder.
struct Session {
  // namedInterpreter puts /usr/bin/python3 before the worker script. Start passes false so that it
  // times the script started on its own. perJob sends CREATEJOB with kUuid; the local sessions use
  // the bare form with their own work folder.
  Session(bool remote, const std::string& workFolder, bool perJob, bool namedInterpreter = true)
      : connection(openWorkerConnection(SettingsFor(remote),
                                        (namedInterpreter ? "/usr/bin/python3 " : "") +
                                            workerScriptPath(SettingsFor(remote)) +
                                            workerOptions(SettingsFor(remote), kUuid, workFolder))),
        protocol(*connection, [](const std::string&) {}) {
    // The greeting is checked before any command is sent to the worker.
    protocol.checkWorkerGreeting();
    protocol.sendSimpleCommand(
        perJob ? std::string("CREATEJOB ") + kUuid + "\r\n" : "CREATEJOB\r\n",
        "failed to create job");
  }
  // Declared before protocol: members are built in declaration order, and protocol is built from
  // *connection.
  WorkerConnection connection;
  WorkerProtocol protocol;
};

struct Row {
  std::string name;
  std::string ours;
  std::string baseline;
  std::string baselineName;
  // A quotient of seconds in the direction each goal reads. Throughput rows use baseline over
  // ours, so 2.5 s against 2.0 s gives 1.25 and above 1 means ours is faster. Start rows use ours
  // over baseline.
  double ratio;
  // Printed as given; "—" sets no goal.
  std::string goal;
};

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Rate(std::uintmax_t bytes, double seconds) {
  // Bytes over 2^20 over seconds, rounded to a whole number: 268435456 bytes in 2 s gives "128
  // MiB/s".
  return Fixed(static_cast<double>(bytes) / (1 << 20) / seconds, 0) + " MiB/s";
}

std::string Milliseconds(double seconds) {
  return Fixed(seconds * 1000, 0) + " ms";
}

class Bench {
 public:
  explicit Bench(Options options) : options_(options), folder_(testsupport::NewFolder("bench")) {}

  void Run() {
    // ssh_ stays null when the remote rows are not wanted or when the fixture offers no host.
    // Every simhost row checks this.
    ssh_ = options_.remote ? testsupport::SshFixture::Get() : nullptr;
    if (ssh_)
      ssh_->CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
    else if (options_.remote)
      std::cerr << "no test ssh host, the remote rows are left out: "
                << testsupport::SshFixture::Unavailable() << "\n";
    // Each part runs only when --only names it or is empty. Print still writes the table even if
    // no part ran.
    if (Wanted("P1")) Transfer();
    if (Wanted("P2") && ssh_) Start();
    if (Wanted("P3")) Streaming();
    Print();
  }

 private:
  bool Wanted(const std::string& part) const {
    return options_.only.empty() || options_.only == part;
  }

  void Transfer() {
    const std::uintmax_t size = options_.mebibytes << 20;
    const std::string source = folder_ + "/source.raw", back = folder_ + "/back.raw",
                      piped = folder_ + "/piped.raw";
    MakeRandomFile(source, size);
    // Every run writes a new file: ext4 makes replacing a file's data cost an early allocation,
    // which would be measured instead of the transfer.
    const auto removing = [](const std::string& path) {
      return [=] { std::filesystem::remove(path); };
    };
    // The local baseline for both PUT and GET, also writing a new file each run.
    const Contender pipe{[&] { Shell("cat " + source + " | cat > " + piped); }, removing(piped)};
    if (options_.local) {
      // Where the local worker stores the upload. Deleting it before each run makes every PUT
      // create the file anew.
      const std::string uploaded = folder_ + "/work/p1.raw";
      Session local(false, folder_ + "/work", false);
      auto [put, putBase] = TimeSideBySide(
          options_.runs, {[&] { local.protocol.putFile(source, "p1.raw"); }, removing(uploaded)},
          pipe);
      Add({"P1 PUT, this computer", Rate(size, put), Rate(size, putBase), "cat | cat > file",
           putBase / put, "≥ 0.8"});
      // GET reads the p1.raw left by the last PUT run, so it must come after the PUT timing.
      auto [get, getBase] = TimeSideBySide(
          options_.runs, {[&] { local.protocol.getFile(back, "p1.raw"); }, removing(back)}, pipe);
      Add({"P1 GET, this computer", Rate(size, get), Rate(size, getBase), "cat | cat > file",
           getBase / get, "≥ 0.8"});
    }
    if (!ssh_) return;
    // The remote job folder as seen from this computer's file system, because removing() deletes
    // it with std::filesystem here.
    const std::string uploaded = ssh_->remoteHome() + "/tmp/" + kUuid + "/p1.raw";
    Session remote(true, std::string("$TMPDIR/") + kUuid, true);
    // This also keeps the first timed baseline run from paying for setting up the connection.
    Shell(Ssh("true"));  // the shared connection stands
    // The baseline only discards the bytes remotely, so it needs no preparation.
    auto [put, putBase] = TimeSideBySide(
        options_.runs, {[&] { remote.protocol.putFile(source, "p1.raw"); }, removing(uploaded)},
        {[&] { Shell(Ssh("cat > /dev/null") + " < " + source); }});
    Add({"P1 PUT, simhost", Rate(size, put), Rate(size, putBase), "ssh simhost 'cat > /dev/null'",
         putBase / put, "≥ 0.9"});
    // The worker stores what it receives; so does this baseline.
    const std::string stored = std::string("\"$TMPDIR\"/") + kUuid + "/piped.raw";
    auto [putStored, storedBase] = TimeSideBySide(
        options_.runs, {[&] { remote.protocol.putFile(source, "p1.raw"); }, removing(uploaded)},
        {[&] { Shell(Ssh("cat > " + stored) + " < " + source); },
         [&] { Shell(Ssh("rm -f " + stored)); }});
    Add({"P1 PUT, simhost, into a file", Rate(size, putStored), Rate(size, storedBase),
         "ssh simhost 'cat > file'", storedBase / putStored, "—"});
    auto [get, getBase] = TimeSideBySide(
        options_.runs, {[&] { remote.protocol.getFile(back, "p1.raw"); }, removing(back)},
        {[&] { Shell(Ssh(std::string("cat \"$TMPDIR\"/") + kUuid + "/p1.raw") + " > " + piped); },
         removing(piped)});
    Add({"P1 GET, simhost", Rate(size, get), Rate(size, getBase), "ssh simhost cat file",
         getBase / get, "≥ 0.9"});
  }

  void Start() {
    // Passes false, so the worker script starts without the named interpreter. It signs off at
    // once, so only starting and ending are timed.
    const auto startAndSignOff = [] {
      Session session(true, std::string("$TMPDIR/") + kUuid, true, false);
      session.protocol.signOff();
    };
    const auto sshTrue = [&] { Shell(Ssh("true")); };
    const auto noSharedConnection = [&] { ssh_->EndSharedConnections(); };
    // Starts get three times --runs, 9 by default. Both contenders end the shared connections
    // first, so every run opens a new ssh connection.
    auto [cold, coldBase] = TimeSideBySide(options_.runs * 3, {startAndSignOff, noSharedConnection},
                                           {sshTrue, noSharedConnection});
    // Ours over baseline here, so the goal is an upper bound.
    Add({"P2 start, cold", Milliseconds(cold), Milliseconds(coldBase), "ssh simhost true",
         cold / coldBase, "≤ 1.2"});
    // Opens the shared connection once. The warm rows have no preparation, so it stays up for all
    // of them.
    sshTrue();
    auto [warm, warmBase] = TimeSideBySide(options_.runs * 3, {startAndSignOff}, {sshTrue});
    Add({"P2 start, warm", Milliseconds(warm), Milliseconds(warmBase), "ssh simhost true",
         warm / warmBase, "≤ 50 ms"});
    // Where a warm start goes: the interpreter alone, and the worker that starts and ends at once.
    auto [python, pythonBase] = TimeSideBySide(
        options_.runs * 3, {[&] { Shell(Ssh("/usr/bin/python3 -c pass")); }}, {sshTrue});
    Add({"P2 warm: Python starting", Milliseconds(python), Milliseconds(pythonBase),
         "ssh simhost true", python / pythonBase, "—"});
    const std::string worker =
        workerScriptPath(SettingsFor(true)) + " -u x -o x < /dev/null > /dev/null";
    auto [bare, bareBase] =
        TimeSideBySide(options_.runs * 3, {[&] { Shell(Ssh(worker)); }}, {sshTrue});
    Add({"P2 warm: the worker starting and ending", Milliseconds(bare), Milliseconds(bareBase),
         "ssh simhost true", bare / bareBase, "—"});
  }

  void Streaming() {
    const std::string lines = folder_ + "/work/lines.txt";
    // Made here as well because Transfer may not have run when --only P3 is given.
    Shell("mkdir -p " + folder_ + "/work");
    // Written into the local session's work folder, so that "EXEC cat lines.txt" finds it by its
    // bare name.
    MakeSimulatorOutput(lines, options_.lines);
    const std::uintmax_t size = std::filesystem::file_size(lines);
    // Through the filter, or (to tell the filter's share from the transport's) dropped at once.
    const auto execThrough = [&](Session& session, bool filtered = true) {
      // A new filter each run, so no state carries over between runs. Its output and the exit code
      // are discarded.
      SimulatorOutputFilter filter({}, [](const std::string&, bool) {});
      session.protocol.runRemoteCommand(
          "EXEC cat lines.txt\r\n",
          [&](std::string_view chunk) {
            // When filtered is false, each chunk is dropped as it comes. The difference between
            // the two rows is then the filter's own cost.
            if (filtered) filter.filterSimulatorOutput(chunk, {});
          },
          [](std::int32_t) {});
    };
    if (options_.local) {
      Session local(false, folder_ + "/work", false);
      auto [ours, base] = TimeSideBySide(options_.runs, {[&] { execThrough(local); }},
                                         {[&] { Shell("cat " + lines + " | cat > /dev/null"); }});
      Add({"P3 EXEC, this computer", Rate(size, ours), Rate(size, base), "cat | cat > /dev/null",
           base / ours, "—"});
    }
    if (!ssh_) return;
    Session remote(true, std::string("$TMPDIR/") + kUuid, true);
    // Uploaded through the worker into the job folder, so EXEC and the ssh baseline read the same
    // file.
    remote.protocol.putFile(lines, "lines.txt");
    Shell(Ssh("true"));
    const Contender sshCat{[&] {
      Shell(Ssh(std::string("cat \"$TMPDIR\"/") + kUuid + "/lines.txt") + " > /dev/null");
    }};
    auto [ours, base] = TimeSideBySide(options_.runs, {[&] { execThrough(remote); }}, sshCat);
    Add({"P3 EXEC, simhost", Rate(size, ours), Rate(size, base), "ssh simhost cat", base / ours,
         "≥ 0.5"});
    auto [bare, bareBase] =
        TimeSideBySide(options_.runs, {[&] { execThrough(remote, false); }}, sshCat);
    Add({"P3 EXEC, simhost, output dropped unfiltered", Rate(size, bare), Rate(size, bareBase),
         "ssh simhost cat", bareBase / bare, "—"});
  }

  void Add(Row row) {
    // Echoes progress to stderr as each row finishes; stdout gets only the final table.
    std::cerr << row.name << ": " << row.ours << " vs " << row.baseline << "\n";
    rows_.push_back(std::move(row));
  }

  void Print() const {
    // A Markdown table; the baseline's command appears as code.
    std::cout << "| measure | ours | baseline | baseline is | ratio | goal |\n"
                 "|---|---|---|---|---|---|\n";
    for (const Row& row : rows_)
      std::cout << "| " << row.name << " | " << row.ours << " | " << row.baseline << " | `"
                << row.baselineName << "` | " << Fixed(row.ratio, 2) << " | " << row.goal << " |\n";
  }

  Options options_;
  std::string folder_;
  testsupport::SshFixture* ssh_ = nullptr;
  std::vector<Row> rows_;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  // Reads the arguments as name and value pairs; argv[0] is the program.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--mib")
      options.mebibytes = std::stoul(value);
    else if (name == "--lines")
      options.lines = std::stoi(value);
    else if (name == "--runs")
      options.runs = std::stoi(value);
    else if (name == "--only")
      options.only = value;
    else if (name == "--where" && (value == "here" || value == "simhost"))
      options.local = !(options.remote = value == "simhost");
    else
      return std::nullopt;
  }
  // An even argc means a name was left without a value, for example "zsa_worker_bench --runs".
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: zsa_worker_bench [--mib 256] [--lines 1000000] [--runs 3] "
                 "[--only P1|P2|P3] [--where here|simhost]\n";
    return 2;
  }
  // The sandbox is entered only after the options parse. LeaveSandbox runs whether the benchmark
  // returns or throws.
  testsupport::EnterSandbox();
  int status = 0;
  try {
    Bench(*options).Run();
  } catch (const std::exception& e) {
    std::cerr << "the benchmark failed: " << e.what() << "\n";
    status = 1;
  }
  testsupport::LeaveSandbox();
  return status;
}
