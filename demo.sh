#!/usr/bin/env bash
# The main job on the embedded default: websyncsvc, installed in the service
# manager, synchronises a demo Dorvik database with a demo web site, all on
# 127.0.0.1 and in a temporary folder. Installs what it needs, builds
# Release into build-demo/, runs one synchronisation through the control
# pipe, shows what went where, then removes everything it started.
#   DEMO_KEEP=1 ./demo.sh   keeps the temporary folder (log, dumps, database)
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
build=${DEMO_BUILD_DIR:-build-demo}
service=DorvikDemoSync

step() { printf '\n== %s\n' "$*"; }

step "Installing packages and building (Release, $build/; minutes the first time)"
bash .ci/install-deps sqlite3
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target websyncsvc demo_site sadbinit scmtool gwpipe regtool \
  gw_sqlany gw_sabridge >/dev/null
bin=$root/$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-demo.XXXXXX")
# Shared memory wants a folder that takes unnamed temporary files: tmpfs.
shm=$work/shm
[ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/dorvik-demo.XXXXXX)
site_pid=""
cleanup() {
  set +e
  if [ -n "${GW_SCM_ROOT:-}" ] && "$bin/scmtool" query "$service" >/dev/null 2>&1; then
    "$bin/scmtool" stop "$service" >/dev/null 2>&1
    "$bin/websyncsvc" -u "$work/websyncsvc.xml" >/dev/null 2>&1
  fi
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null
  [ "$shm" != "$work/shm" ] && rm -rf "$shm"
  if [ "${DEMO_KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The service manager, registry, pipes and shared memory of this demo only.
export GW_SCM_ROOT=$work/scm GW_REGISTRY_ROOT=$work/registry GW_PIPE_ROOT=$work/pipes \
       GW_SHM_ROOT=$shm
mkdir -p -m 700 "$GW_SCM_ROOT" "$GW_REGISTRY_ROOT" "$GW_PIPE_ROOT" "$GW_SHM_ROOT" "$work/logs"

step "Demo Dorvik database ($work/dorvik.db)"
# The client software's folder, as the data module finds it in the registry.
mkdir -p "$work/sa8/win32"
ln -s "$bin/libdblib8.so" "$work/sa8/win32/libdblib8.so"
"$bin/regtool" set HKLM 'Software\Sybase\Adaptive Server Anywhere\8.0' Location sz "$work/sa8"
db_pass=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
SADB_PASSWORD=$db_pass "$bin/sadbinit" "$work/dorvik.db" dba >/dev/null
sqlite3 "$work/dorvik.db" <demo/dorvik.sql
show_rows() {
  sqlite3 -header -column "$work/dorvik.db" \
    "select job_id, account_id, pickup, dropoff, pickup_time, pax, web_ref from job;" \
    "select * from sync_state;" "select id, acn, job_id, sent from sync_kesto_journal;"
}
show_rows

step "Demo web site and mail server on 127.0.0.1"
"$bin/demo_site" "$work/site.port" "$work/site-view.txt" "$work/mails.txt" 300 >"$work/site.log" 2>&1 &
site_pid=$!
for _ in $(seq 100); do [ -s "$work/site.port" ] && break; sleep 0.1; done
{ read -r site_port && read -r smtp_port; } <"$work/site.port"
echo "site http://127.0.0.1:$site_port/sync.php, mail server 127.0.0.1:$smtp_port"

step "Installing and starting websyncsvc ($service, manual mode)"
sed -e "s|@WORK@|$work|g" -e "s|@DB_PASS@|$db_pass|g" -e "s|@SITE_PORT@|$site_port|g" \
  -e "s|@SMTP_PORT@|$smtp_port|g" \
  demo/websyncsvc.xml.in >"$work/websyncsvc.xml"
chmod 600 "$work/websyncsvc.xml"
cp demo/sync.xml "$work/sync.xml"
# The service manager runs only programs that nobody else may change.
chmod go-w "$bin/websyncsvc"
"$bin/websyncsvc" -i "$work/websyncsvc.xml"
"$bin/scmtool" start "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|PID):'
pipe() { "$bin/gwpipe" -t 10 "$service" "$@"; }
for _ in $(seq 100); do pipe status >/dev/null 2>&1 && break; sleep 0.1; done
echo "> gwpipe $service status"; pipe status

step "One synchronisation, started through the control pipe"
echo "> gwpipe $service start sync"; pipe start sync
finished=""
for _ in $(seq 120); do
  status=$(pipe status)
  case $status in *"Not active, Last execution: "[SF]*) finished=1; break ;; esac
  sleep 0.5
done
echo "> gwpipe $service status"; echo "$status"
if [ -z "$finished" ]; then
  echo "demo: the run did not end within 60 s; the log ends:" >&2
  tail -n 30 "$work"/logs/*.log >&2
  exit 1
fi

step "What websyncsvc logged"
log=$(ls -t "$work"/logs/*.log | head -1)
# The run's main lines, without time stamps, one indent step as two blanks.
sed -n '/Starting synchronization processes/,/Synchronization finished/p' "$log" | tr -d '\r' |
  cut -c 23- | grep -E 'Process ".*" (Starting|done)|Executing|Post [0-9]+ bytes|Received [0-9]+ bytes|Found [0-9]+ records|Setting #|Ok$|Section contains|\[ +[a-z]+\]|Exception|ERROR|Sending emails finished|Commiting|Rollbacking|Synchronization finished' |
  uniq | sed -e 's/^\t//' -e 's/\t/  /g'
echo "(the whole log: $log)"

step "What the site received and answered"
cat "$work/site.log" "$work/site-view.txt"

step "What the mail server received"
for _ in $(seq 20); do [ -s "$work/mails.txt" ] && break; sleep 0.1; done
cat "$work/mails.txt"

step "The database after the run"
show_rows

step "Stopping and removing the service and the site"
"$bin/scmtool" stop "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|LAST_PROCESS):'
"$bin/websyncsvc" -u "$work/websyncsvc.xml"
kill "$site_pid" && wait "$site_pid" 2>/dev/null || true
site_pid=""
echo "nothing left running"
