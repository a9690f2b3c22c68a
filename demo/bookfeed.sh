# The bookfeed demo, run by ../demo.sh: bookfeedsvc, installed in the
# service manager beside the example job mapping, runs one cycle against
# the demo partner service: a new, a changed and a cancelled job are
# stored and confirmed, a change of an unknown job is refused and alerted,
# and the priced booking is reported. Checks the rows, the confirmation,
# the marked booking, LastRun and the alert mail.
service=KestoToDorvikGw
key='Software\Tollundia\Online Dorvik System\KestoToDorvikGw'
gw=$work/kesto
partner_pid=""
demo_cleanup() {
  if "$bin/scmtool" query "$service" >/dev/null 2>&1; then
    "$bin/scmtool" stop "$service" >/dev/null 2>&1
    "$gw/bookfeedsvc" -u >/dev/null 2>&1
  fi
  [ -n "$partner_pid" ] && kill "$partner_pid" 2>/dev/null && wait "$partner_pid" 2>/dev/null
}

build_targets bookfeedsvc bookfeed_partner gw_net_soapclient sadbinit scmtool regtool comreg

step "Demo Dorvik database ($work/dorvik.db)"
db_pass=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
SADB_PASSWORD=$db_pass "$bin/sadbinit" "$work/dorvik.db" dba >/dev/null
sqlite3 "$work/dorvik.db" <bookfeedsvc/kesto_tables.example.sql
sqlite3 "$work/dorvik.db" <demo/bookfeed.sql
db() { sqlite3 "$work/dorvik.db" "$@"; }
show_rows() {
  db -header -column \
    "select JobID, JobVersion, Action, passenger_name, notes, pickup_dz, return_dz, original_quote from kesto_booking order by JobID, JobVersion;" \
    "select JobId, JobVersion, Passengerseqnum, pax_name, pax_phone from kesto_booking_passenger;" \
    "select JobId, JobVersion, viaseqnum, via_address from kesto_booking_via;" \
    "select booking_id, kesto_job_id, booking_status_code, kesto_priced_ind from booking;"
}
show_rows

step "Demo partner service and mail server on 127.0.0.1"
"$bin/bookfeed_partner" "$work/partner.txt" "$work/mails.txt" 300 >"$work/partner.log" 2>&1 &
partner_pid=$!
for _ in $(seq 100); do [ -s "$work/partner.txt" ] && break; sleep 0.1; done
[ -s "$work/partner.txt" ] || fail_now "the demo partner did not start: $(cat "$work/partner.log")"
{ read -r wsdl && read -r smtp_port; } <"$work/partner.txt"
echo "partner service $wsdl, mail server 127.0.0.1:$smtp_port"

step "Installing bookfeedsvc ($service) with the example job mapping in $gw"
mkdir -m 700 "$gw"
cp "$bin/bookfeedsvc" "$gw/bookfeedsvc"
# The service manager runs only programs that nobody else may change.
chmod 755 "$gw/bookfeedsvc"
cp bookfeedsvc/ra_cfg.example.xml "$gw/ra_cfg.xml"
# The partner is called through the SOAP client library.
"$bin/comreg" "$bin/libsoapclient.so" >/dev/null
# Registering makes the options key with every value at its default.
"$gw/bookfeedsvc" -i
reg() { "$bin/regtool" set HKLM "$key" "$@"; }
reg KestoSoapAddress sz "$wsdl"
reg KestoUserID sz demo
reg KestoPassword sz "$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
reg KestoSupplier sz DEMO
reg DBLocation sz "$work/dorvik.db"
reg DBUser sz dba
reg DBPassword sz "$db_pass"
reg ProcessInterval dword 3600000
reg MailHost sz 127.0.0.1
reg MailPort sz "$smtp_port"
reg MailFrom sz bookfeed@demo.test
reg MailAlertAddr sz "ops@demo.test, office@demo.test"
reg MailHelo sz demo-gw
"$bin/regtool" list HKLM "$key" | grep -v -e Password -e DBPassword | sed 's/^/  /'

step "Starting it: the first cycle follows a second after the start"
"$bin/scmtool" start "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|PID):'
log=$gw/bookfeedsvc.log
finished=""
for _ in $(seq 120); do
  grep -q 'TKestoEngine.CMDoSync finished' "$log" 2>/dev/null && { finished=1; break; }
  sleep 0.5
done
if [ -z "$finished" ]; then
  tail -n 30 "$log" >&2
  fail_now "the cycle did not end within 60 s (the log's end is above)"
fi

step "What bookfeedsvc logged"
# The cycle's main lines, without time stamps, one indent step as two blanks.
tr -d '\r' <"$log" | sed -n '/TKestoEngine.CMDoSync$/,/TKestoEngine.CMDoSync finished/p' | cut -c 23- |
  grep -E 'CMDoSync|Notify|Sending request|Received responce|Sending confirmation$|Parsing Job|Booking inserted|WARNING|ERROR|Commit|Rollback|Found|Closing job|Executing "UPDATE|Sheduling|alert email' |
  sed -e 's/^\t//' -e 's/\t/  /g'
echo "(the whole log: $log)"

step "The requests exchanged (dumps beside the program; the password masked)"
cat "$work/partner.log"
for dump in "$gw"/dump/*; do
  printf -- '--- %s\n' "$(basename "$dump")"
  tr -d '\r' <"$dump"
  echo
done

step "The database after the cycle"
show_rows
expect "the job versions" \
  "$(db "select group_concat(JobID || ':' || JobVersion || ':' || Action, ' ') from (select * from kesto_booking order by JobID, JobVersion)")" \
  "K-1001:1:A K-1002:1:A K-1002:2:E K-1003:1:A K-1003:2:D"
expect "the passengers and vias of K-1001" \
  "$(db "select count(*) from kesto_booking_passenger where JobId = 'K-1001'") $(db "select count(*) from kesto_booking_via where JobId = 'K-1001'")" \
  "2 1"
expect "the bookings reported (job:flag)" \
  "$(db "select group_concat(kesto_job_id || ':' || kesto_priced_ind, ' ') from (select * from booking order by booking_id)")" \
  "5001:Y 5002:N"
confirmation=$(ls "$gw"/dump/*"C request.xml" 2>/dev/null | head -1)
[ -n "$confirmation" ] || fail_now "no confirmation was sent"
expect "the outcomes confirmed (job:action:code)" \
  "$(tr -d '\r\t\n' <"$confirmation" | grep -o '<JobID>[^<]*</JobID><Action>[^<]*</Action><ErrorCode>[^<]*' |
     sed -e 's/<JobID>//' -e 's/<\/JobID><Action>/:/' -e 's/<\/Action><ErrorCode>/:/' | paste -sd' ')" \
  "K-1001:O:0 K-1002:O:0 K-1003:O:0 K-1009:X:8001"
last_run=$("$bin/regtool" get HKLM "$key" LastRun)
echo "LastRun: $last_run"
[ "$(tr -d ' ' <<<"$last_run")" != 0000000000000000 ] || failures+=("LastRun stayed 0 after the exchange")

step "What the mail server received"
for _ in $(seq 50); do grep -q '^mail to ' "$work/mails.txt" && break; sleep 0.1; done
tr -d '\r' <"$work/mails.txt"
expect "the number of alert mails" "$(grep -c '^mail to ' "$work/mails.txt" || true)" 1
grep -q 'Amend - JobID not found' "$work/mails.txt" || failures+=("the alert mail does not name the refused change of K-1009")
grep -q 'mail to ops@demo.test, office@demo.test: Kesto to Dorvik gateway error report' "$work/mails.txt" ||
  failures+=("the alert mail did not go to both recipients")

step "Stopping and removing the service and the partner"
"$bin/scmtool" stop "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|LAST_PROCESS):'
"$gw/bookfeedsvc" -u
kill "$partner_pid" && wait "$partner_pid" 2>/dev/null || true
partner_pid=""
echo "nothing left running"
