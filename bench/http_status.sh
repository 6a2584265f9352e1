#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of the agent's status pages under wrk, beside
# nginx serving the same page bytes as static files, at 1, 16 and 64 connections.
# Usage: bench/http_status.sh [seconds per run, default 5] [rounds, default 3]   (after a build in
# ./build). Each round runs the agent and then nginx; the table shows the medians of the rounds, so
# that a moment of load from elsewhere on the machine does not decide a row.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
rounds=${2:-3}
agent=$PWD/build/zsa
[[ -x $agent ]] || { echo "build first: ./build/zsa is missing" >&2; exit 1; }
bash scripts/setup.sh --bench

. bench/agent_sandbox.sh bench
nginx_pid=
trap '[[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null; end_agent_sandbox' EXIT
mkdir "$work/www"
start_agent "$agent"
port=$agent_port

# 1,000 jobs in four states.
for i in $(seq 1000); do
  id=$(curl -s "http://127.0.0.1:$port/prepare" | sed -n 's|.*<tr><td>id</td><td>\([0-9]*\)</td>.*|\1|p')
  (( i % 4 )) && curl -s -o /dev/null "http://127.0.0.1:$port/start?id=$id"
done
# The runner fails the queued jobs (they have no description); the pages are taken once it is done.
for _ in $(seq 200); do
  curl -s "http://127.0.0.1:$port/status" | grep -q '<tr><td>queued</td>' || break
  sleep 0.1
done
curl -s "http://127.0.0.1:$port/status" >"$work/www/status.html"
curl -s "http://127.0.0.1:$port/status?id=500" >"$work/www/job.html"

nginx_port=$((port + 100))
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
error_log $work/nginx-error.log;
pid $work/nginx.pid;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;  # one request per connection, as the agent serves them
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  default_type "text/html; charset=UTF-8";
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" &
nginx_pid=$!
sleep 0.5

# Prints "requests/s p99-ms" for one wrk run.
measure() {
  local url=$1 connections=$2 threads=$(( $2 < 2 ? 1 : 2 ))
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url" |
    awk '/Requests\/sec/{rps=$2} /^ +99%/{v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000} p99=v} END{printf "%.0f %.2f", rps, p99}'
}

# The median of each column of "requests/s p99-ms" lines.
median() {
  local rps p99
  rps=$(awk 'NF{print $1}' <<<"$1" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
  p99=$(awk 'NF{print $2}' <<<"$1" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
  echo "$rps $p99"
}

printf '| page | connections | agent req/s | nginx req/s | ratio | agent p99 ms | nginx p99 ms |\n'
printf '|---|---|---|---|---|---|---|\n'
for page in "status:status.html" "status?id=500:job.html"; do
  target=${page%%:*} file=${page#*:}
  for c in 1 16 64; do
    agent_runs= nginx_runs=
    for _ in $(seq "$rounds"); do
      agent_runs+="$(measure "http://127.0.0.1:$port/$target" "$c")"$'\n'
      nginx_runs+="$(measure "http://127.0.0.1:$nginx_port/$file" "$c")"$'\n'
    done
    read -r a_rps a_p99 <<<"$(median "$agent_runs")"
    read -r n_rps n_p99 <<<"$(median "$nginx_runs")"
    ratio=$(awk -v a="$a_rps" -v n="$n_rps" 'BEGIN{printf "%.2f", (n > 0 ? a / n : 0)}')
    printf '| /%s | %d | %s | %s | %s | %s | %s |\n' "$target" "$c" "$a_rps" "$n_rps" "$ratio" "$a_p99" "$n_p99"
  done
  # The agent still serves the bytes nginx served.
  curl -s "http://127.0.0.1:$port/$target" | cmp - "$work/www/$file" ||
    { echo "/$target changed under load" >&2; exit 1; }
done
# With ZSA_REFERENCE=<another build's zsa>, that build serves the same database: its pages must be
# the same bytes (a check that a change to the server left every page as it was).
if [[ -n ${ZSA_REFERENCE:-} ]]; then
  kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true
  start_agent "$ZSA_REFERENCE"
  port=$agent_port
  for page in "status:status.html" "status?id=500:job.html"; do
    curl -s "http://127.0.0.1:$port/${page%%:*}" | cmp - "$work/www/${page#*:}" ||
      { echo "/${page%%:*} differs from $ZSA_REFERENCE's" >&2; exit 1; }
  done
  echo "The pages are byte for byte those of $ZSA_REFERENCE."
fi
