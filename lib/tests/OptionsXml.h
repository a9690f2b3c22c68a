// Options files for the tests: a complete websyncsvc or cardpaysvc file
// whose values a test can change by simple text replacement.
#pragma once

#include <string>

namespace lib_test {

// The constants are raw strings, so a backslash such as the one in logs\ws.log stays a plain
// character, and the text opens with the XML declaration because XML allows nothing in front of
// it. Several tags occur more than once: user and pass stand under both db and smtp, and the email
// tag serves for addresses as well as templates.
inline const char kWebSyncOptions[] = R"(<?xml version="1.0"?>
<config>
 <params>
  <service><name>GwSync</name><title>Gateway sync</title><description>Keeps the site in step</description></service>
  <db><database>dorvik</database><file>dorvik.db</file><server>dbsrv</server><user>dba</user><pass>s3cretDb</pass><version>8</version><transactions>1</transactions><onerror>fix.cmd</onerror></db>
  <website>http://127.0.0.1:8080/</website>
  <pipe>GwPipe</pipe>
  <manual>0</manual>
  <interval>60000</interval>
  <sync_config>sync.xml</sync_config>
  <log_file>logs\ws.log</log_file>
  <dump_dir>dumps</dump_dir>
  <dump_date_pref></dump_date_pref>
  <report>
   <smtp><host>127.0.0.1</host><port>2525</port><auth>0</auth><user>mailer</user><pass>m4ilPw!</pass><helo>gw01</helo><trace>on</trace></smtp>
   <mail_from>gw@example.test</mail_from>
   <mail_name>Sync GW</mail_name>
   <mail_reply>ops@example.test</mail_reply>
   <alert><email>a1@example.test</email><email>a2@example.test</email></alert>
   <debug><email>d1@example.test</email></debug>
   <email_template>
    <email><type>welcome</type><subject>Welcome #account_name#</subject><body>Dear #account_name# (#account_id#), ref #dorvik_ref#/#online_ref# from #name#</body></email>
    <email><type>welcome</type><subject>Second welcome</subject><body>never used</body></email>
    <email><type>bye</type><subject>Bye</subject><body>Bye #account_id#</body></email>
   </email_template>
  </report>
 </params>
</config>
)";

// Spells the same kinds of setting differently from the text above: manual is a word, interval is
// hexadecimal (0x100 is 256), and file, onerror, mail_reply and debug are empty.
inline const char kCardPayOptions[] = R"(<?xml version="1.0"?>
<config>
 <params>
  <service><name>GwCard</name><title>Card gateway</title><description>Card payments</description></service>
  <db><database>dorvik</database><file></file><server>dbsrv</server><user>dba</user><pass>s3cretDb</pass><version>8</version><transactions>0</transactions><cckey>K3yCard</cckey><onerror></onerror></db>
  <merrow><server>https://127.0.0.1:9443/</server><user>mu</user><pass>MerrowPw</pass><PSPID>PSP1</PSPID></merrow>
  <pipe>CardPipe</pipe>
  <manual>true</manual>
  <interval>0x100</interval>
  <log_file>card.log</log_file>
  <dump_dir>dump</dump_dir>
  <dump_date_pref>yyyymmdd</dump_date_pref>
  <report>
   <smtp><host>127.0.0.1</host><port>25</port><auth>2</auth><user></user><pass></pass><helo>gw02</helo><trace>0</trace></smtp>
   <mail_from>card@example.test</mail_from>
   <mail_name>Card GW</mail_name>
   <mail_reply></mail_reply>
   <alert><email>a@example.test</email></alert>
   <debug></debug>
  </report>
 </params>
</config>
)";

// `text` with the first occurrence of `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match changes, so `from` must be long enough to be unique: "<user>" hits the db
  // entry, while "<user>mailer" reaches the smtp one.
  const size_t pos = text.find(from);
  // A `from` that isn't found leaves the text as it was, without any error, so a misspelt one
  // makes a test run on unchanged options.
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

}  // namespace lib_test
