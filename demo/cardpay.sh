# The card payment demo, run by ../demo.sh cardpay: cardpaysvc, installed
# with start type 2 and started as the machine's boot starts it (scmtool
# start-auto), takes the three pending payments of the demo Dorvik
# database, whose card data is stored scrambled, through the payment client
# library to the demo card processor: one is authorised, one declined by
# the processor, one refused by the library's card check. Checks the rows'
# statuses, the error report mailed, and that no card number, security
# code, password or key appears in any log, dump or mail.
service=DorvikDemoCardPay
peer_pid=""
demo_cleanup() {
  if "$bin/scmtool" query "$service" >/dev/null 2>&1; then
    "$bin/scmtool" stop "$service" >/dev/null 2>&1
    "$bin/cardpaysvc" -u "$work/cardpaysvc.xml" >/dev/null 2>&1
  fi
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
}

build_targets cardpaysvc cardpay_processor sadbinit scmtool regtool comreg gw_sqlany gw_sabridge gw_koruclient

# The stored form of a card field: byte i is (256 - (byte i + key byte i))
# mod 256, the key taken again from its start; as hex digits.
scramble() {  # KEY TEXT
  local key=$1 text=$2 i v k out=""
  for ((i = 0; i < ${#text}; i++)); do
    printf -v v '%d' "'${text:i:1}"
    printf -v k '%d' "'${key:i % ${#key}:1}"
    printf -v out '%s%02X' "$out" $(((256 - (v + k) % 256) % 256))
  done
  echo "$out"
}

step "Demo Dorvik database ($work/dorvik.db) with three pending card payments"
mkdir -p "$work/sa8/win32"
ln -s "$bin/libdblib8.so" "$work/sa8/win32/libdblib8.so"
"$bin/regtool" set HKLM 'Software\Sybase\Adaptive Server Anywhere\8.0' Location sz "$work/sa8"
db_pass=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
card_key=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
merchant_pass=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
SADB_PASSWORD=$db_pass "$bin/sadbinit" "$work/dorvik.db" dba >/dev/null
db() { sqlite3 "$work/dorvik.db" "$@"; }
db <demo/cardpay.sql
# id, invoice, account, card number, expiry, security code, reference, amount
payments=(
  "1|INV-1001|Ann Smith|4111111111111111|1229|0427|1001|12.50"
  "2|INV-1002|Bruno O''Hara|5555555555554444|0830|0913|1002|750.00"
  "3|INV-1003|Carla Diaz|4111111111111112|0527|0258|1003|30.00"
)
pans=() cscs=()
for payment in "${payments[@]}"; do
  IFS='|' read -r id invoice account pan expiry csc ref amount <<<"$payment"
  pans+=("$pan") cscs+=("$csc")
  db "insert into cc_payment (cc_payment_id, dorvik_status_code, dorvik_invoice_id, dorvik_account_name,
        dorvik_sub_account_name, dorvik_sage_account_ref, mw_pan, mw_expirydate, mw_csc, mw_startdate,
        mw_issuenumber, mw_transactionref, mw_amount, mw_transactiontype)
      values ($id, 'P', '$invoice', '$account', '', 'SAGE$id',
        cast(X'$(scramble "$card_key" "$pan")' as text), cast(X'$(scramble "$card_key" "$expiry")' as text),
        cast(X'$(scramble "$card_key" "$csc")' as text), '', '', '$ref', '$amount', 1);"
done
show_rows() {
  db -header -column "select cc_payment_id as id, dorvik_status_code as status, dorvik_invoice_id as invoice,
    dorvik_account_name as account, mw_amount as amount, mw_txrefguid as guid, mw_errorcode as code,
    mw_authstatus as auth, mw_authcode as authcode, mw_responsemsg as response, user_id_updt as by
    from cc_payment order by cc_payment_id;"
}
show_rows
echo "(stored card fields of payment 1, as hex: $(db "select hex(mw_pan) || ' ' || hex(mw_expirydate) || ' ' || hex(mw_csc) from cc_payment where cc_payment_id = 1"))"

step "Demo card processor and mail server on 127.0.0.1"
"$bin/cardpay_processor" "$work/peer.port" "$work/processor.txt" "$work/mails.txt" 300 >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do [ -s "$work/peer.port" ] && break; sleep 0.1; done
[ -s "$work/peer.port" ] || fail_now "the demo card processor did not start: $(cat "$work/peer.log")"
{ read -r processor_port && read -r smtp_port; } <"$work/peer.port"
echo "card processor http://127.0.0.1:$processor_port/transactions/soap/transaction.asmx," \
  "mail server 127.0.0.1:$smtp_port (amounts up to 500.00 authorised, larger ones declined)"

step "The payment client library registered in the demo registry, its log on"
echo "> comreg $bin/libkoruclient.so"
"$bin/comreg" "$bin/libkoruclient.so"
koru_key='\SOFTWARE\merrow\koruclient.dll'
"$bin/regtool" set HKLM "$koru_key" LoggingLevel dword 1
"$bin/regtool" set HKLM "$koru_key" LogPath sz "$work/logs/koruclient.log"
"$bin/regtool" get HKCR 'koruclient.KORUTransaction\CLSID' ''

step "Installing cardpaysvc ($service) and starting it as at boot"
sed -e "s|@WORK@|$work|g" -e "s|@DB_PASS@|$db_pass|g" -e "s|@CARD_KEY@|$card_key|g" \
  -e "s|@MERCHANT_PASS@|$merchant_pass|g" -e "s|@PROCESSOR_PORT@|$processor_port|g" \
  -e "s|@SMTP_PORT@|$smtp_port|g" \
  demo/cardpaysvc.xml.in >"$work/cardpaysvc.xml"
chmod 600 "$work/cardpaysvc.xml"
# The service manager runs only programs that nobody else may change.
chmod go-w "$bin/cardpaysvc"
"$bin/cardpaysvc" -i "$work/cardpaysvc.xml"
"$bin/scmtool" config "$service" | grep -E '^(START_TYPE|BINARY_PATH_NAME):'
echo "> scmtool start-auto"
"$bin/scmtool" start-auto
"$bin/scmtool" query "$service" | grep -E '^(STATE|PID):'

step "One payment run: the first 5 to 20 s after the start, 10 s between two payments"
finished=""
for _ in $(seq 900); do
  # The log's name carries the day (cardpaysvc_yyyy_mm_dd.log).
  log=$(ls -t "$work"/logs/cardpaysvc_*.log 2>/dev/null | head -1)
  if [ -n "$log" ] && grep -q "Synchronization finished" "$log"; then finished=1; break; fi
  sleep 0.1
done
if [ -z "$finished" ]; then
  tail -n 30 "$work"/logs/cardpaysvc*.log >&2
  fail_now "the run did not end within 90 s (the log's end is above)"
fi
expect "the run's outcome" "$(sed -n 's/.*Synchronization finished \([A-Za-z]*\).*/\1/p' "$log" | tr -d '\r' | head -1)" Success

step "What cardpaysvc logged"
# The run's main lines, without time stamps, one indent step as two blanks.
sed -n '/Starting synchronization processes/,/Synchronization finished/p' "$log" | tr -d '\r' |
  cut -c 23- | grep -E 'Pending records|Processing record|Creating Transaction|transactionref corrected|Updating dorvik_status_code|Auth\.\.\.|AuthStatus|ERROR|DEBUG|Exception|Executing update|Sleeping|Storing dump|Synchronization finished' |
  sed -e 's/^\t//' -e 's/\t/  /g'
echo "(the whole log: $log)"

step "What the card processor received (the library's own check refused payment 3: never sent)"
cat "$work/processor.txt"
expect "the requests the processor received" "$(grep -c '^processor: Authorise' "$work/processor.txt")" 2

step "What the mail server received"
mail_count() { grep -c '^mail to ' "$work/mails.txt" || true; }
for _ in $(seq 50); do [ "$(mail_count)" -ge 1 ] && break; sleep 0.1; done
tr -d '\r' <"$work/mails.txt"
expect "the number of mails received" "$(mail_count)" 1
for block in "Auth failed: 649-Tx Declined-Mw" "Auth failed: 617-Card # failed-CC"; do
  grep -qF -- "$block" "$work/mails.txt" || failures+=("not in the error report: $block")
done

step "The dumps of the transaction object and of a result"
before=$(find "$work/dumps" -name '*_before_auth' | sort | head -1)
result=$(find "$work/dumps" -name '*_res' | sort | head -1)
echo "$before:"; tr -d '\r' <"$before" | sed 's/^/  /'
echo "$result:"; tr -d '\r' <"$result" | sed 's/^/  /'

step "The database after the run"
show_rows
expect "the payments' statuses (id:status)" \
  "$(db "select group_concat(cc_payment_id || ':' || dorvik_status_code, ' ') from (select * from cc_payment order by 1)")" \
  "1:C 2:F 3:F"

step "No card data in any log, dump or mail"
written=("$work"/logs "$work"/dumps "$work/mails.txt" "$work/processor.txt")
files=$(find "${written[@]}" -type f | wc -l)
for secret in "${pans[@]}" "$card_key" "$merchant_pass" "$db_pass"; do
  found=$(grep -rlF -- "$secret" "${written[@]}" || true)
  [ -z "$found" ] || failures+=("a secret found in: $found")
done
# A security code is looked for as a number of its own, outside the GUIDs.
for csc in "${cscs[@]}"; do
  found=$(find "${written[@]}" -type f -print0 |
    xargs -0 -I{} sh -c 'sed -E "s/\{[0-9A-F-]{36}\}/{GUID}/g" "$1" | grep -qE "(^|[^0-9])$2([^0-9]|\$)" && echo "$1"' _ {} "$csc" || true)
  [ -z "$found" ] || failures+=("security code $csc found in: $found")
done
echo "searched $files files (the service's log, the library's log, the dumps, the mails, the processor's" \
  "calls) for the 3 card numbers, the 3 security codes, the card key and 2 passwords: $([ ${#failures[@]} -eq 0 ] && echo 'none found' || echo 'FOUND, see below')"
echo "the card numbers as the library's log shows the requests:"
grep -ho '<PAN>[^<]*</PAN>' "$work/logs/koruclient.log" | sed 's/^/  /'

step "Stopping and removing the service and the peers"
"$bin/scmtool" stop "$service" >/dev/null
"$bin/scmtool" query "$service" | grep -E '^(STATE|LAST_PROCESS):'
"$bin/cardpaysvc" -u "$work/cardpaysvc.xml"
kill "$peer_pid" && wait "$peer_pid" 2>/dev/null || true
peer_pid=""
echo "nothing left running"
