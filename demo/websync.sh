# The websync demo, run by ../demo.sh: websyncsvc synchronises the demo
# Dorvik database with the demo web site once, started through its control
# pipe, and mails the user messages and the partner alert to the demo mail
# server. Checks the run's status, the web references, the mails and the
# alert's sent flag.
service=DorvikDemoSync
site_pid=""
demo_cleanup() {
  if "$bin/scmtool" query "$service" >/dev/null 2>&1; then
    "$bin/scmtool" stop "$service" >/dev/null 2>&1
    "$bin/websyncsvc" -u "$work/websyncsvc.xml" >/dev/null 2>&1
  fi
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null
}

build_targets websyncsvc demo_site sadbinit scmtool gwpipe regtool gw_sqlany gw_sabridge

step "Demo Dorvik database ($work/dorvik.db)"
# The client software's folder, as the data module finds it in the registry.
mkdir -p "$work/sa8/win32"
ln -s "$bin/libdblib8.so" "$work/sa8/win32/libdblib8.so"
"$bin/regtool" set HKLM 'Software\Sybase\Adaptive Server Anywhere\8.0' Location sz "$work/sa8"
db_pass=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
SADB_PASSWORD=$db_pass "$bin/sadbinit" "$work/dorvik.db" dba >/dev/null
sqlite3 "$work/dorvik.db" <demo/dorvik.sql
db() { sqlite3 "$work/dorvik.db" "$@"; }
show_rows() {
  db -header -column \
    "select job_id, account_id, pickup, dropoff, pickup_time, pax, web_ref from job;" \
    "select * from sync_state;" "select id, acn, job_id, sent from sync_kesto_journal;"
}
show_rows

step "Demo web site and mail server on 127.0.0.1"
"$bin/demo_site" "$work/site.port" "$work/site-view.txt" "$work/mails.txt" 300 >"$work/site.log" 2>&1 &
site_pid=$!
for _ in $(seq 100); do [ -s "$work/site.port" ] && break; sleep 0.1; done
[ -s "$work/site.port" ] || fail_now "the demo site did not start: $(cat "$work/site.log")"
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
  tail -n 30 "$work"/logs/*.log >&2
  fail_now "the run did not end within 60 s (the log's end is above)"
fi
expect "the run's status" "$(sed -n 's/.*Last execution: \([A-Za-z]*\).*/\1/p' <<<"$status")" Success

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
# One mail per job from the "booked" template, and the partner alert.
mails=(
  "mail to ann.smith@demo.test: Your journey 1 is booked online as WEB-70001"
  "mail to bruno@demo.test: Your journey 2 is booked online as WEB-70002"
  "mail to ann.smith@demo.test: Your journey 3 is booked online as WEB-70003"
  "mail to ops@demo.test: Kesto Job K-501 (7) Action N has been processed"
)
mail_count() { grep -c '^mail to ' "$work/mails.txt" || true; }
for _ in $(seq 50); do [ "$(mail_count)" -ge ${#mails[@]} ] && break; sleep 0.1; done
cat "$work/mails.txt"
expect "the number of mails received" "$(mail_count)" ${#mails[@]}
for mail in "${mails[@]}"; do
  grep -qFx -- "$mail" "$work/mails.txt" || failures+=("not received: $mail")
done

step "The database after the run"
show_rows
# The three jobs got the site's references; the two jobs booked on the site came down.
expect "the jobs' web references (job:reference)" \
  "$(db "select group_concat(job_id || ':' || ifnull(web_ref, 'none'), ' ') from (select * from job order by job_id)")" \
  "1:WEB-70001 2:WEB-70002 3:WEB-70003 4:WEB-80001 5:WEB-80002"
expect "the partner alert's sent flag" "$(db 'select sent from sync_kesto_journal where id = 1')" 1

step "Stopping and removing the service and the site"
"$bin/scmtool" stop "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|LAST_PROCESS):'
"$bin/websyncsvc" -u "$work/websyncsvc.xml"
kill "$site_pid" && wait "$site_pid" 2>/dev/null || true
site_pid=""
echo "nothing left running"
