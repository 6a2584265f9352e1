#!/usr/bin/python3
"""Whole-job overhead of a trivial job: the agent's time from "start" to "finished", less the
simulator's own time, on this computer and on a remote host over ssh with a warm (shared)
connection. See bench/README.md.

    bench/job_overhead.py [--runs N] [--only local|remote]   (after a build in ./build; as root)
    bench/job_overhead.py --burst 1000                       (N jobs started at once, here)

Each job is reserved and described first; the clock runs from the "start" request to the first
/status?id= answer that shows "finished" (polled every 2 ms). The simulator is /bin/true; its own
time is what the worker measured for the EXEC. The remote host is a throw-away sshd on 127.0.0.1
with a user of its own, reached as the ssh alias "simhost", as in the tests.
"""
import argparse
import http.client
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AGENT = os.path.join(ROOT, "build", "zsa")
ALIAS = "simhost"


def request(port, target, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("POST" if body is not None else "GET", target, body=body)
    response = connection.getresponse()
    data = response.read().decode()
    headers = dict(response.getheaders())
    connection.close()
    return data, headers


def cell(page, label):
    match = re.search(r"<td>%s</td><td>([^<]*)</td>" % re.escape(label), page)
    return match.group(1) if match else ""


class Agent:
    def __init__(self, work, env):
        self.work = work
        self.process = subprocess.Popen([AGENT, "--headless"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.port = None
        for _ in range(400):
            for port in range(29173, 29183):
                try:
                    _, headers = request(port, "/pid")
                except OSError:
                    continue
                if headers.get("pid") == str(self.process.pid):
                    self.port = port
                    break
            if self.port:
                break
            time.sleep(0.025)
        if not self.port:
            raise SystemExit("the agent did not start")

    def run_job(self, description):
        """Seconds from "start" to "finished" as the editor would see them, the wall-clock time
        of the start, and the job's id."""
        page, _ = request(self.port, "/prepare")
        job = cell(page, "id")
        request(self.port, "/prepare?id=" + job, description.encode())
        wall = time.time()
        started = time.perf_counter()
        request(self.port, "/start?id=" + job)
        while True:
            status = cell(request(self.port, "/status?id=" + job)[0], "status")
            if status in ("finished", "failed"):
                break
            time.sleep(0.002)
        elapsed = time.perf_counter() - started
        if status != "finished":
            raise SystemExit("job %s %s" % (job, status))
        return elapsed, wall, job

    def run_burst(self, description, count):
        """Reserves and describes count jobs, then starts them all at once, as a sweep submits
        them: seconds from the first "start" until the last has ended, and how many finished."""
        jobs = []
        for _ in range(count):
            page, _ = request(self.port, "/prepare")
            jobs.append(cell(page, "id"))
            request(self.port, "/prepare?id=" + jobs[-1], description.encode())
        started = time.perf_counter()
        for job in jobs:
            request(self.port, "/start?id=" + job)
        # One at a time, in the order of their ids: the last one ends last.
        while cell(request(self.port, "/status?id=" + jobs[-1])[0], "status") not in (
                "finished", "failed"):
            time.sleep(0.01)
        elapsed = time.perf_counter() - started
        finished = sum(cell(request(self.port, "/status?id=" + job)[0], "status") == "finished"
                       for job in jobs)
        return elapsed, finished

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)


def worker_log(log):
    """From the worker's own log: the simulator's own time (the EXEC the worker timed), and the
    wall-clock times of the worker's first and last lines."""
    stamps, simulator = [], None
    with open(log) as text:
        for line in text:
            stamp = line[:23]
            stamps.append(time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S"))
                          + int(stamp[20:23]) / 1000)
            match = re.search(r"\] EXEC exit code \d+ \(([\d.]+) s\)", line)
            if match:
                simulator = float(match.group(1))
    if simulator is None:
        raise SystemExit("no EXEC in " + log)
    return simulator, stamps[0], stamps[-1]


class RemoteHost:
    """A throw-away sshd on 127.0.0.1, a user whose home is the remote home, a throw-away key in a
    throw-away ssh-agent, and ssh/scp wrappers that give ssh the alias."""

    def __init__(self, work):
        self.work = work
        self.user = "zsab%d" % os.getpid()
        self.processes = []
        run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", work + "/id_ed25519")
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", work + "/host_key")
        self.agent_socket = work + "/agent.sock"
        self.processes.append(subprocess.Popen(["ssh-agent", "-D", "-a", self.agent_socket],
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        while not os.path.exists(self.agent_socket):
            time.sleep(0.01)
        run("env", "SSH_AUTH_SOCK=" + self.agent_socket, "ssh-add", "-q", work + "/id_ed25519")
        run("useradd", "-m", "-s", "/bin/sh", self.user)
        run("usermod", "-p", "*", self.user)
        entry = pwd.getpwnam(self.user)
        self.home = entry.pw_dir
        os.makedirs(self.home + "/.ssh", exist_ok=True)
        os.makedirs(self.home + "/tmp", exist_ok=True)
        shutil.copy(work + "/id_ed25519.pub", self.home + "/.ssh/authorized_keys")
        for path in (".ssh", ".ssh/authorized_keys", "tmp"):
            os.chown(os.path.join(self.home, path), entry.pw_uid, entry.pw_gid)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        with open(work + "/sshd_config", "w") as config:
            config.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/host_key\nPidFile none\n"
                         "UsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nAllowUsers %s\n"
                         "Subsystem sftp /usr/lib/openssh/sftp-server\nSetEnv TMPDIR=%s/tmp\n"
                         "PrintMotd no\nUseDNS no\nMaxSessions 100\nMaxStartups 100\n"
                         % (port, work, self.user, self.home))
        os.makedirs("/run/sshd", exist_ok=True)
        self.processes.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-f",
                                                work + "/sshd_config", "-E", work + "/sshd.log"]))
        for _ in range(500):
            try:
                socket.create_connection(("127.0.0.1", port)).close()
                break
            except OSError:
                time.sleep(0.01)
        host_key = open(work + "/host_key.pub").read().split()
        with open(work + "/known_hosts", "w") as known:
            known.write("[127.0.0.1]:%d %s %s\n" % (port, host_key[0], host_key[1]))
        with open(work + "/ssh_config", "w") as config:
            config.write("Host %s\n  HostName 127.0.0.1\n  Port %d\n  User %s\n  IdentityFile "
                         "%s/id_ed25519\n  IdentitiesOnly yes\n  UserKnownHostsFile %s/known_hosts"
                         "\n  StrictHostKeyChecking yes\n  LogLevel ERROR\n"
                         % (ALIAS, port, self.user, work, work))
        self.bin = work + "/bin"
        os.makedirs(self.bin)
        for program in ("ssh", "scp"):
            with open(os.path.join(self.bin, program), "w") as wrapper:
                wrapper.write("#!/bin/sh\nexec /usr/bin/%s -F '%s/ssh_config' \"$@\"\n"
                              % (program, work))
            os.chmod(os.path.join(self.bin, program), 0o700)

    def end(self, runtime):
        for master in os.listdir(runtime + "/ssh") if os.path.isdir(runtime + "/ssh") else []:
            subprocess.run(["/usr/bin/ssh", "-F", self.work + "/ssh_config", "-o",
                            "ControlPath=" + os.path.join(runtime, "ssh", master), "-O", "exit",
                            ALIAS], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in reversed(self.processes):
            process.terminate()
            process.wait(10)
        subprocess.run(["userdel", "-r", "-f", self.user], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def write_job(env, work, hive):
    """The settings and a trivial job's description (a two-line netlist, the simulator /bin/true)."""
    os.makedirs(env["XDG_CONFIG_HOME"] + "/quorin", exist_ok=True)
    with open(env["XDG_CONFIG_HOME"] + "/quorin/HKEY_CURRENT_USER.reg", "w") as settings:
        settings.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\"
                       "Quorin EDA\\zsa\\ZSA settings]\n" + hive)
    designs = work + "/designs"
    os.makedirs(designs, exist_ok=True)
    with open(designs + "/trivial.cir", "w") as netlist:
        netlist.write("* trivial\n.end\n")
    return ("netlist={%s/trivial.cir}\ndatabase={%s/results}\nsimulator={Custom}\n"
            "command={/bin/true}\n" % (designs, work))


def measure(name, work, env, hive, worker_logs, runs):
    description = write_job(env, work, hive)
    agent = Agent(work, env)
    database = sqlite3.connect(env["APPDATA"] + "/Quorin EDA/TZSA/zsa_2019_2.db")
    totals, simulator, before, session = [], [], [], []
    try:
        for attempt in range(runs + 3):  # the first ones warm up (and install the worker)
            elapsed, wall, job = agent.run_job(description)
            if attempt < 3:
                continue
            uuid = database.execute("select jobuuid from jobs where jobid=?", (job,)).fetchone()[0]
            own, first, last = worker_log(os.path.join(worker_logs, "zsa_worker_%s.log" % uuid))
            totals.append(elapsed)
            simulator.append(own)
            before.append(first - wall)
            session.append(last - first)
    finally:
        agent.stop()
    overhead = sorted((t - s) * 1000 for t, s in zip(totals, simulator))
    median = lambda values: statistics.median(values) * 1000
    print("| %s | %d | %.0f | %.1f | **%.0f** | %.0f | %.0f | %.0f | %.0f |" % (
        name, runs, median(totals), median(simulator), statistics.median(overhead), overhead[0],
        overhead[int(len(overhead) * 0.9) - 1], median(before), median(session)))


def measure_burst(name, work, env, hive, count):
    description = write_job(env, work, hive + '"MaxConcurrentJobs"=dword:00000001\n')
    agent = Agent(work, env)
    try:
        for _ in range(3):  # warm-up (the first remote one installs the worker)
            agent.run_job(description)
        elapsed, finished = agent.run_burst(description, count)
    finally:
        agent.stop()
    print("| %s | %d at once | %.2f s | %d finished | **%.1f jobs/s** |"
          % (name, count, elapsed, finished, count / elapsed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--only", choices=("local", "remote"))
    parser.add_argument("--burst", type=int, metavar="N",
                        help="instead: N jobs started at once, MaxConcurrentJobs 1, in jobs/s")
    options = parser.parse_args()
    if not os.access(AGENT, os.X_OK):
        raise SystemExit("build first: ./build/zsa is missing")
    work = tempfile.mkdtemp(prefix="zsa-bench-")
    os.chmod(work, 0o755)  # the remote user reads nothing here, but walks to its own files
    env = dict(os.environ)
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp"), ("APPDATA", "appdata"),
                         ("QUORINLOGPATH", "logs")):
        env[name] = os.path.join(work, folder)
        os.makedirs(env[name], mode=0o700)
    remote = None
    if options.burst:
        try:
            print("| where | jobs | first start to last end | finished | rate |")
            print("|---|---|---|---|---|")
            measure_burst("this computer", work + "/local", env, "", options.burst)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    print("| where | jobs | start to finished | simulator | overhead | min | p90 "
          "| start to the worker's first log line | worker's first to last log line |")
    print("|---|---|---|---|---|---|---|---|---|")
    try:
        if options.only != "remote":
            measure("this computer", work + "/local", env, "", env["TMPDIR"], options.runs)
        if options.only != "local":
            if os.geteuid() != 0:
                raise SystemExit("the remote host needs root (useradd, sshd)")
            os.makedirs(work + "/ssh")
            remote = RemoteHost(work + "/ssh")
            remote_env = dict(env, PATH=remote.bin + ":" + env["PATH"],
                              SSH_AUTH_SOCK=remote.agent_socket)
            measure("simhost over ssh, warm", work + "/remote", remote_env,
                    '"Computer"="%s"\n' % ALIAS, remote.home + "/tmp", options.runs)
    finally:
        if remote:
            remote.end(env["XDG_RUNTIME_DIR"])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
