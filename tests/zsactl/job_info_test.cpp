/*
 * Tests how zsactl reads the agent's job JSON into JobInfo and shows it: the detail block, the
 * table of several jobs, the percent and status rules, whether a host counts as remote, the error
 * for an unreadable answer, and the sentence for a cancel answer. kFinished and kReserved are two
 * sample answers, the second with every field but id, uuid and completeness null.
 */
#include "zsactl/job_info.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "zsactl/ctl_error.h"

namespace {

const std::string kFinished =
    R"({"id":3,"uuid":"u-3","status":"finished","completeness":42,"queued":"2024-05-01T10:20:30",)"
    R"("started":"2024-05-01T10:20:31","stopped":"2024-05-01T10:20:35","host":"me@simhost",)"
    R"("results_folder":"/r/rc","remote_folder":"$TMPDIR/u-3","output_format":"nutmeg",)"
    R"("executable":"ngspice -b rc.cir"})";
const std::string kReserved =
    R"({"id":4,"uuid":"u-4","status":null,"completeness":0,"queued":null,"started":null,)"
    R"("stopped":null,"host":null,"results_folder":null,"remote_folder":null,)"
    R"("output_format":null,"executable":null})";

TEST(JobInfo, ReadsTheAgentsJsonAndShowsIt) {
  const JobInfo job = ParseJob(kFinished);
  EXPECT_EQ(job.id, 3);
  EXPECT_EQ(job.status, "finished");
  EXPECT_TRUE(job.ended());
  EXPECT_EQ(job.percent(), 100);  // finished is done, whatever the simulator last said
  EXPECT_EQ(job.resultsFolder, "/r/rc");
  // Timestamps lose their T separator, and the labels are padded so that every value starts in one
  // column.
  EXPECT_EQ(JobDetails(job),
            "Job:           3\nStatus:        finished\nDone:          100%\n"
            "Queued:        2024-05-01 10:20:30\nStarted:       2024-05-01 10:20:31\n"
            "Stopped:       2024-05-01 10:20:35\nHost:          me@simhost\n"
            "Results:       /r/rc\nRemote folder: $TMPDIR/u-3\nOutput format: nutmeg\n"
            "Command:       ngspice -b rc.cir\nUuid:          u-3\n");

  const JobInfo reserved = ParseJob(kReserved);
  // A null status is shown as reserved.
  EXPECT_EQ(reserved.statusText(), "reserved");
  EXPECT_FALSE(reserved.ended());
  // The table pads each column, and null dates and folders show as "-".
  EXPECT_EQ(JobTable(ParseJobs("[" + kFinished + "," + kReserved + "]")),
            "    ID  STATUS          DONE  QUEUED               STOPPED              RESULTS\n"
            "     3  finished        100%  2024-05-01 10:20:30  2024-05-01 10:20:35  /r/rc\n"
            "     4  reserved          0%  -                    -                    -\n");
  // An empty list gives a sentence instead of a header.
  EXPECT_EQ(JobTable({}), "No jobs.\n");
}

// A failed job shows why and its process log; a job on this computer has no remote folder.
TEST(JobInfo, AFailedLocalJobShowsItsReasonAndProcessLogButNoRemoteFolder) {
  // The log is named after the uuid and placed in the results folder, where JobDetails finds it as
  // the process log.
  const std::string results = testsupport::NewFolder("results");
  testsupport::WriteFile(results + "/u-9.log", "Error: no such model\n");
  JobInfo job = ParseJob(
      R"({"id":9,"uuid":"u-9","status":"failed","completeness":3,"queued":"2024-05-01T10:20:30",)"
      R"("started":"2024-05-01T10:20:31","stopped":"2024-05-01T10:20:35","host":"",)"
      R"("results_folder":")" +
      results +
      R"(","remote_folder":"/tmp/quorin-0/u-9",)"
      R"("output_format":null,"executable":"ngspice -b rc.cir","reason":"Simulation failed"})");
  // An empty host counts as this computer, so the details show no Remote folder line although
  // remote_folder is set.
  EXPECT_FALSE(job.remote());
  EXPECT_EQ(JobDetails(job),
            "Job:           9\nStatus:        failed\nReason:        Simulation failed\n"
            "Process log:   " +
                results +
                "/u-9.log\nDone:          3%\n"
                "Queued:        2024-05-01 10:20:30\nStarted:       2024-05-01 10:20:31\n"
                "Stopped:       2024-05-01 10:20:35\nHost:          this computer\n"
                "Results:       " +
                results +
                "\nOutput format: -\n"
                "Command:       ngspice -b rc.cir\nUuid:          u-9\n");
  // Without a process log and on a remote host.
  job.uuid = "u-10";
  // With uuid u-10 no log file exists, so the Process log line goes, and a named host brings back
  // the Remote folder line.
  job.host = "me@simhost";
  const std::string details = JobDetails(job);
  EXPECT_EQ(details.find("Process log:"), std::string::npos) << details;
  EXPECT_NE(details.find("\nHost:          me@simhost\n"), std::string::npos) << details;
  EXPECT_NE(details.find("\nRemote folder: /tmp/quorin-0/u-9\n"), std::string::npos) << details;
  // Each of these names the local machine, with or without a user part, so none counts as remote.
  for (const std::string local : {"localhost", "me@localhost", "me@", "127.0.0.1"}) {
    job.host = local;
    EXPECT_FALSE(job.remote()) << local;
  }
}

TEST(JobInfo, PercentStaysWithinItsRange) {
  JobInfo job;
  job.status = "running";
  // Completeness is held to 0..100 for a running job: -3 gives 0 and 130 gives 100.
  for (const auto& [completeness, percent] :
       std::vector<std::pair<int, int>>{{-3, 0}, {0, 0}, {57, 57}, {130, 100}}) {
    job.completeness = completeness;
    EXPECT_EQ(job.percent(), percent) << completeness;
  }
}

TEST(JobInfo, TextsThatAreNotTheAgentsAnswerFail) {
  // Empty text, non-JSON, an empty array and an object missing most fields must all throw a
  // CtlError with the job-failed exit code.
  for (const std::string text : {"", "<html>", "[]", R"({"status":"queued"})"}) {
    try {
      ParseJob(text);
      ADD_FAILURE() << text;
    } catch (const CtlError& e) {
      EXPECT_EQ(e.code(), kExitJobFailed);
      EXPECT_TRUE(std::string(e.what()).starts_with("the agent's job description cannot be read"));
    }
  }
}

TEST(JobInfo, CancelAnswersInASentence) {
  const struct {
    std::string answer;
    std::string text;
  } cases[] = {
      {R"({"id":5,"outcome":"cancelled","status":"failed"})",
       "Job 5 cancelled: its simulation is ended; it is failed."},
      {R"({"id":5,"outcome":"dequeued","status":"failed"})",
       "Job 5 cancelled before it ran; it is failed."},
      {R"({"id":5,"outcome":"unchanged","status":"finished"})",
       "Job 5 is finished: left as it is."},
      {R"({"id":5,"outcome":"unchanged","status":null})", "Job 5 is reserved: left as it is."},
  };
  // The outcome picks the sentence, and a null status reads as reserved, as in statusText.
  for (const auto& c : cases) EXPECT_EQ(CancelAnswerText(5, c.answer), c.text);
}

}  // namespace
