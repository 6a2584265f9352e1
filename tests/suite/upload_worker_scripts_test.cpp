/*
 * Checks that uploadWorkerScripts installs the worker scripts on a host and reports why when it
 * cannot. It also checks that each ssh and scp started by the upload, a short command and a
 * TPipeModule worker carries the same keep-alive options. For the keep-alive check, fake ssh and
 * scp programs placed first on PATH record each call. The OverSsh tests run against the
 * testsupport::SshTest fixture and its alias. They check copied contents and modes, alias
 * resolution, the remote worker's greeting, and that one shared connection serves every command of
 * a login.
 */
#include "suite/upload_worker_scripts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "platform/system.h"
#include "suite/pipe_module.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string LocalScriptsFolder() {
  return ToUnixPath(ProgramFolder()) + "/" + kWorkerScriptsFolder;
}

// Collects every text the upload reports. The last one is its final message, success or failure.
std::vector<std::string> Upload(const std::string& login, bool& uploaded) {
  std::vector<std::string> texts;
  uploaded = uploadWorkerScripts(login, [&](const std::string& text) { texts.push_back(text); });
  return texts;
}

TEST(UploadWorkerScripts, AHostThatCannotBeReachedSaysWhy) {
  bool uploaded = true;
  // The .invalid domain never resolves, so the upload fails at its first ssh call.
  const auto texts = Upload("ann@nosuchhost.invalid", uploaded);
  EXPECT_FALSE(uploaded);
  ASSERT_FALSE(texts.empty());
  // The resolver's words depend on the network this runs on.
  EXPECT_TRUE(texts.back().starts_with(
      "Can't create the folder ~/.quorin/v2019_2_0_b13862 on nosuchhost.invalid:\nssh: Could not "
      "resolve hostname nosuchhost.invalid: "))
      << texts.back();
}

// Every ssh and scp the program starts carries the keep-alives, short commands included: the
// first of them may open the connection that later commands and jobs share, and a host that
// freezes must end them instead of leaving them waiting for ever.
TEST(SshCommands, EveryOneCarriesTheKeepAlives) {
  const std::string bin = testsupport::NewFolder("fakessh");
  const std::string calls = bin + "/calls";
  for (const char* program : {"ssh", "scp"}) {
    // Each fake appends its own name and arguments, each followed by a space, to the calls file.
    // It then prints /fakehome and exits with status 0.
    testsupport::WriteFile(bin + "/" + program,
                           "#!/bin/sh\n{ printf '%s ' \"${0##*/}\" \"$@\"; echo; } >> " + calls +
                               "\nprintf /fakehome\n");
    fs::permissions(bin + "/" + program, fs::perms::owner_all);
  }
  const std::string path = *platform::GetEnv("PATH");
  // Prepending the folder makes these fakes win over the real programs. PATH is restored below,
  // since only non-fatal checks come before that.
  platform::SetEnv("PATH", bin + ":" + path);
  bool uploaded = false;
  Upload("ann@frozen", uploaded);
  EXPECT_TRUE(uploaded);
  RunShortCommand(SshShortCommandArguments("ann@frozen", "true"), std::chrono::seconds(10));
  TPipeModule worker({"ann@frozen", "zsa_worker.py", "", false, "HELLOZSA"});
  std::string message;
  // The fake ssh never prints HELLOZSA, so the worker fails to connect, but the call is still
  // recorded.
  EXPECT_FALSE(worker.InitConnection({}, message));
  platform::SetEnv("PATH", path);

  std::vector<std::string> lines;
  std::istringstream recorded(testsupport::ReadFile(calls));
  for (std::string line; std::getline(recorded, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << "ssh and scp of the upload, a short command, the worker";
  for (const std::string& line : lines) {
    // The surrounding spaces make sure each option is a whole argument and not part of another.
    EXPECT_NE(line.find(" -o ServerAliveInterval=15 "), std::string::npos) << line;
    EXPECT_NE(line.find(" -o ServerAliveCountMax=4 "), std::string::npos) << line;
  }
}

class OverSsh : public testsupport::SshTest {};

TEST_F(OverSsh, AFreshHomeGetsEveryScriptWithItsMode) {
  // Removing the remote .quorin folder forces a full install instead of finding the scripts
  // already there.
  fs::remove_all(ssh().remoteHome() + "/.quorin");
  bool uploaded = false;
  const auto texts = Upload(testsupport::SshFixture::kAlias, uploaded);
  ASSERT_TRUE(uploaded) << (texts.empty() ? "" : texts.back());
  const std::string remote = ssh().remoteHome() + "/" + kWorkerFolder;
  EXPECT_EQ(texts.back(), "Installed the worker scripts in " + remote + " on simhost\n");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(LocalScriptsFolder())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string copy = remote + "/" + entry.path().filename().string();
    EXPECT_EQ(testsupport::ReadFile(copy), testsupport::ReadFile(entry.path()));
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(entry.path()).permissions()) << copy;
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // A uid of 0 would mean the copies were written as root and not as the login's user.
    EXPECT_NE(info.st_uid, 0u) << "owned by the login's user: " << copy;
  }
  EXPECT_GT(files, 1);
  EXPECT_EQ(fs::status(remote + "/" + kWorkerScriptName).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST_F(OverSsh, AnAliasNamesTheHostSshConnectsTo) {
  // The alias is looked up the way ssh does, which yields the fixture's address.
  EXPECT_EQ(SshHostName(testsupport::SshFixture::kAlias), "127.0.0.1");
}

TEST_F(OverSsh, TheRemoteWorkerGreetsAndNamesItsHost) {
  ssh().CopyIntoRemoteHome(LocalScriptsFolder(), kWorkerFolder);
  TPipeModule module({testsupport::SshFixture::kAlias,
                      std::string("\"$HOME\"/") + kWorkerFolder + "/" + kWorkerScriptName +
                          "  -u job1 -o '$TMPDIR/job1'",
                      "", false, "HELLOZSA"});
  std::string message;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  EXPECT_EQ(message, "Connected to the worker on simhost\n");
  char buffer[511];
  std::string error;
  const int n = module.Recv(buffer, sizeof buffer, error);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(n, 0))), "{\"VERSION\": \"2019.2\"}\n")
      << error;
}

TEST_F(OverSsh, EverySshAndScpOfALoginSharesOneConnection) {
  // Ending the shared connections first means the login count starts with none open.
  ssh().EndSharedConnections();
  const int before = ssh().AcceptedLogins();
  bool uploaded = false;
  const auto texts = Upload(testsupport::SshFixture::kAlias, uploaded);
  ASSERT_TRUE(uploaded) << (texts.empty() ? "" : texts.back());
  for (int i = 0; i < 2; ++i) {
    TPipeModule module({testsupport::SshFixture::kAlias,
                        std::string("\"$HOME\"/") + kWorkerFolder + "/" + kWorkerScriptName +
                            "  -u job2 -o '$TMPDIR/job2'",
                        "", false, "HELLOZSA"});
    std::string message;
    EXPECT_TRUE(module.InitConnection({}, message)) << message;
  }
  // The upload and both workers together add only one accepted login, which shows they reuse one
  // connection.
  EXPECT_EQ(ssh().AcceptedLogins(), before + 1);
}

}  // namespace
