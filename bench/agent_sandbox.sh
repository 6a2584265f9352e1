# Sourced by the benches that start the agent: a folder of the run's own, removed on exit, that
# holds the agent's home, runtime folder, logs, settings and job database, and the start of the
# agent there. Usage: . bench/agent_sandbox.sh NAME   (the folder is /tmp/zsa-NAME-XXXXXX)
work=$(mktemp -d "/tmp/zsa-$1-XXXXXX")
agent_pid=
agent_port=
# Ends the agent and removes the folder; a bench with more to end calls it from a trap of its own.
end_agent_sandbox() {
  [[ -n $agent_pid ]] && kill "$agent_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap end_agent_sandbox EXIT
export HOME=$work/home TMPDIR=$work XDG_RUNTIME_DIR=$work/run QUORINLOGPATH=$work/logs \
  APPDATA=$work/appdata XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"

# Starts the agent (the program given, default build/zsa) in the background and waits until it
# answers: sets agent_pid and agent_port.
start_agent() {
  "${1:-build/zsa}" --headless >>"$work/agent.out" 2>&1 &
  agent_pid=$!
  for _ in $(seq 100); do
    for p in $(seq 29173 29183); do
      if curl -s -D - -o /dev/null "http://127.0.0.1:$p/pid" | tr -d '\r' |
        grep -qx "pid: $agent_pid"; then
        agent_port=$p
        return 0
      fi
    done
    sleep 0.05
  done
  echo "the agent did not start: $(cat "$work/agent.out")" >&2
  return 1
}
