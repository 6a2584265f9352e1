#!/bin/bash
# A fresh one-node Grid Engine cell for the tests (Debian's gridengine packages, installed by
# scripts/setup.sh), as root, without an init system: sge_qmaster and sge_execd on this host, one
# queue "sim", everything of the cell in STATE (its own SGE_ROOT, spool and configuration).
#
#   gridengine_cell.sh STATE QMASTER_PORT EXECD_PORT   brings the cell up; prints its environment
#                                                      ("NAME=value" lines, also in STATE/env)
#   gridengine_cell.sh --down STATE                    stops it by its pid files, and its jobs
#
# The daemons are stopped by their pids, never by name: other cells may run on this machine.
# qrsh keeps its default ("builtin") transport, as most sites do.
set -euo pipefail

log() { printf '[gridengine-cell] %s\n' "$*" >&2; }

# Stops the daemons of STATE and the jobs they started.
stop_cell() {
  local state=$1 f pid child p
  # (the execd names its spool folder after its own idea of the host name)
  for f in "$state"/spool/execd/*/execd.pid "$state"/spool/qmaster/qmaster.pid; do
    [ -r "$f" ] || continue
    pid=$(cat "$f" 2>/dev/null || true)
    [ -n "$pid" ] && [ -d /proc/"$pid" ] || continue
    case "$(cat /proc/"$pid"/comm 2>/dev/null)" in sge_execd|sge_qmaster) ;; *) continue ;; esac
    kill -TERM "$pid" 2>/dev/null || true
    # The cell goes with its folder: no need to wait for a graceful qmaster shutdown (~10 s).
    for _ in $(seq 20); do [ -d /proc/"$pid" ] || break; sleep 0.1; done
    [ -d /proc/"$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 50); do [ -d /proc/"$pid" ] || break; sleep 0.1; done
  done
  # Jobs still running (an execd ended by a signal leaves them be): their sge_shepherd works in
  # this cell's spool folder; its child leads a session of its own that holds the job.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = sge_shepherd ] || continue
    case "$(readlink /proc/"$pid"/cwd 2>/dev/null)" in "$state"/*) ;; *) continue ;; esac
    for child in $(ps -o pid= --ppid "$pid"); do
      for p in $(ps -eo pid=,sid= | awk -v s="$child" '$2==s {print $1}'); do
        kill -KILL "$p" 2>/dev/null || true
      done
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
}

if [ "${1:-}" = --down ]; then
  stop_cell "$2"
  exit 0
fi
[ $# = 3 ] || { echo "usage: gridengine_cell.sh STATE QMASTER_PORT EXECD_PORT | --down STATE" >&2; exit 2; }
STATE=$1 QPORT=$2 EPORT=$3
CELL=zsa
HOST=$(hostname -s)
LIB=/usr/lib/gridengine
ROOT=$STATE/root
COMMON=$ROOT/$CELL/common

stop_cell "$STATE"
rm -rf "$STATE"
mkdir -p "$COMMON" "$STATE"/spool/qmaster "$STATE"/spool/execd "$STATE"/conf
chmod 755 "$STATE" "$STATE"/spool "$STATE"/spool/* "$ROOT" "$ROOT/$CELL" "$COMMON"
for d in bin utilbin util lib; do ln -s /var/lib/gridengine/$d "$ROOT"/$d; done

# Daemons run as root (admin_user none); classic (flat file) spooling.
cat > "$COMMON"/bootstrap <<EOT
# Version: 8.1.9
admin_user              none
default_domain          none
ignore_fqdn             true
spooling_method         classic
spooling_lib            libspoolc
spooling_params         $COMMON;$STATE/spool/qmaster
binary_path             /usr/sbin
qmaster_spool_dir       $STATE/spool/qmaster
security_mode           none
listener_threads        2
worker_threads          2
scheduler_threads       1
EOT
echo "$HOST" > "$COMMON"/act_qmaster
# This host's address may resolve to "localhost" first: without the alias the qmaster refuses
# its own host's clients.
echo "$HOST localhost $(hostname) $(hostname -f 2>/dev/null || true)" | xargs -n1 | awk '!s[$0]++' | xargs > "$COMMON"/host_aliases
echo "zsa$QPORT" > "$COMMON"/cluster_name

export SGE_ROOT=$ROOT SGE_CELL=$CELL SGE_QMASTER_PORT=$QPORT SGE_EXECD_PORT=$EPORT
unset SGE_ND SGE_DEBUG_LEVEL
printf 'SGE_ROOT=%s\nSGE_CELL=%s\nSGE_QMASTER_PORT=%s\nSGE_EXECD_PORT=%s\n' \
  "$ROOT" "$CELL" "$QPORT" "$EPORT" > "$STATE"/env

# The package's defaults with this cell's paths, root allowed to run jobs, fast load reports.
sed -e "s|^execd_spool_dir .*|execd_spool_dir        $STATE/spool/execd|" \
    -e 's|^min_uid .*|min_uid                0|' -e 's|^min_gid .*|min_gid                0|' \
    -e 's|^load_report_time .*|load_report_time       00:00:05|' \
    -e 's|^reporting_params .*|reporting_params       accounting=true reporting=false flush_time=00:00:01 joblog=false sharelog=00:00:00|' \
    /usr/share/gridengine/default-configuration > "$STATE"/conf/global
$LIB/spoolinit classic libspoolc "$COMMON;$STATE/spool/qmaster" init >/dev/null
$LIB/spooldefaults configuration "$STATE"/conf/global >/dev/null
$LIB/spooldefaults complexes /usr/share/gridengine/util/resources/centry >/dev/null
$LIB/spooldefaults usersets /usr/share/gridengine/util/resources/usersets >/dev/null
$LIB/spooldefaults managers root >/dev/null
$LIB/spooldefaults operators root >/dev/null

( cd "$STATE"/spool/qmaster && /usr/sbin/sge_qmaster )
for _ in $(seq 300); do qconf -sh >/dev/null 2>&1 && break; sleep 0.1; done
qconf -sh >/dev/null || { log "the qmaster did not answer"; tail -20 "$STATE"/spool/qmaster/messages >&2 || true; exit 1; }
qconf -ah "$HOST" >/dev/null 2>&1 || true  # the qmaster's host is one already
qconf -as "$HOST" >/dev/null

# The scheduler runs at once on submit and finish, every second at most.
qconf -ssconf > "$STATE"/conf/sched
sed -i -e 's|^schedule_interval .*|schedule_interval                 0:0:1|' \
       -e 's|^flush_submit_sec .*|flush_submit_sec                  1|' \
       -e 's|^flush_finish_sec .*|flush_finish_sec                  1|' "$STATE"/conf/sched
qconf -Msconf "$STATE"/conf/sched >/dev/null

printf 'hostname %s\nload_scaling NONE\ncomplex_values NONE\nuser_lists NONE\nxuser_lists NONE\nprojects NONE\nxprojects NONE\nusage_scaling NONE\nreport_variables NONE\n' \
  "$HOST" > "$STATE"/conf/exechost
qconf -Ae "$STATE"/conf/exechost >/dev/null
printf 'group_name @allhosts\nhostlist %s\n' "$HOST" > "$STATE"/conf/hgrp
qconf -Ahgrp "$STATE"/conf/hgrp >/dev/null
# Four slots whatever the machine: the tests run at most a few short jobs at once.
{
  printf 'qname sim\nhostlist @allhosts\nseq_no 0\nload_thresholds NONE\nsuspend_thresholds NONE\n'
  printf 'nsuspend 1\nsuspend_interval 00:05:00\npriority 0\nmin_cpu_interval 00:05:00\n'
  printf 'processors UNDEFINED\nqtype BATCH INTERACTIVE\nckpt_list NONE\npe_list NONE\nrerun FALSE\n'
  printf 'slots 4\ntmpdir /tmp\nshell /bin/sh\nprolog NONE\nepilog NONE\nshell_start_mode unix_behavior\n'
  printf 'starter_method NONE\nsuspend_method NONE\nresume_method NONE\nterminate_method NONE\n'
  printf 'notify 00:00:60\nowner_list NONE\nuser_lists NONE\nxuser_lists NONE\nsubordinate_list NONE\n'
  printf 'complex_values NONE\nprojects NONE\nxprojects NONE\ncalendar NONE\ninitial_state default\n'
  for limit in rt cpu fsize data stack core rss vmem; do printf 's_%s INFINITY\nh_%s INFINITY\n' $limit $limit; done
} > "$STATE"/conf/queue
qconf -Aq "$STATE"/conf/queue >/dev/null

( cd "$STATE"/spool/execd && /usr/sbin/sge_execd )
# The queue instance is usable once it has no state ("au": alarm, unknown) any more.
ready=0
for _ in $(seq 600); do
  line=$(qstat -f -q sim 2>/dev/null | awk -v q="sim@$HOST" '$1==q' || true)
  if [ -n "$line" ] && [ -z "$(echo "$line" | awk '{print $6}')" ]; then ready=1; break; fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  log "the execd did not come up"; tail -20 "$STATE"/spool/execd/*/messages >&2 || true; exit 1
fi
cat "$STATE"/env
