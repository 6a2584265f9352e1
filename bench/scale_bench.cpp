// The job store's work with many jobs, timed as the agent does it: the all-jobs page, one job's
// page and the runner's turn (the next queued job). Prints the processor time (user and system, as
// the sqlite3 shell's timer gives it) of each in ms, the median of the runs.
// Usage: zsa_scale_bench [RUNS] [JOB ID]   (the database is the agent's: APPDATA decides where)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "core/version.h"
#include "jobs/rundb.h"
#include "server/status_pages.h"

namespace {

double MedianMs(int runs, const std::function<std::size_t()>& work) {
  std::vector<double> times;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    const std::clock_t start = std::clock();
    sink += work();
    times.push_back(1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  std::sort(times.begin(), times.end());
  if (sink == 0) std::puts("(nothing was built)");
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::int64_t id = argc > 2 ? std::atoll(argv[2]) : 1;
  CRundb db;
  db.open();
  std::printf("all-jobs page %.4f\n",
              MedianMs(runs, [&] { return AllJobsPage(db.jobsByStatus(), versionText()).size(); }));
  std::printf("job page %.4f\n", MedianMs(runs, [&] { return JobPage(id, db.getJob(id)).size(); }));
  std::printf("runner's turn %.4f\n", MedianMs(runs, [&] {
                return static_cast<std::size_t>(db.firstQueuedJob().value_or(0));
              }));
}
