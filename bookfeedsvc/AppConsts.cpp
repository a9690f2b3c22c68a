/*
 * Fills the program's global identity and registry names, then builds the option set that other
 * code reads through RegOptions. The option table gives each registry value its name and type.
 * Set-up walks it once and publishes the pointer only after the missing values have been created.
 * Tear-down frees the set and puts the pointer back to null.
 */
#include "bookfeedsvc/AppConsts.h"

#include <memory>

#include "bookfeedsvc/AppIdentity.h"
#include "bookfeedsvc/EmailSender.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivRegOptions.h"
#include "platform/service_manager.h"

TRegOptions* RegOptions = nullptr;

namespace {

struct TOptionDef {
  const char* fName;
  // Must agree with the getter that reads the option: SendCollected takes MailPort with GetString
  // and MailAuthType with GetInteger.
  TRegOptionType fType;
};

// In registration order. KestoPassword, DBPassword and MailPass are secrets:
// never logged, dumped or mailed.
constexpr TOptionDef kOptions[] = {
    {"KestoUserID", rtString},
    {"KestoPassword", rtString},
    {"KestoSupplier", rtString},
    {"DBLocation", rtString},
    {"DBDataSource", rtString},
    {"DBUser", rtString},
    {"DBPassword", rtString},
    {"LastRun", rtFloat},
    {"ProcessInterval", rtInteger},
    {"MailAlertAddr", rtString},
    {"MailHost", rtString},
    {"MailPort", rtString},
    {"MailAuthType", rtInteger},
    {"MailHelo", rtString},
    {"MailUser", rtString},
    {"MailPass", rtString},
    {"MailFrom", rtString},
    {"RetryNumber", rtInteger},
    {"KestoSoapAddress", rtString},
    {"IgnoreCloseBookingRequest", rtInteger},
};

}  // namespace

void InitializeAppConsts() {
  // The "finished (...)" lines write their outcome as ResultWord does.
  SetBuildIdentity();
  SvcName = "KestoToDorvikGw";
  SvcDescription = "Transfer bookings from Kesto online system to Dorvik database";
  SvcParams.clear();
  SvcStartType = plat::SERVICE_DEMAND_START;
  SvcUsage = "use the following commandline swithces: -i - install service, -u - uninstall service";
  RegInfo.Project = "Online Dorvik System";
  RegInfo.Program = "KestoToDorvikGw";
  RegInfo.Settings = "Settings";
  BuildRegPaths();
  // Owned locally until CreateMissing has returned: if that raises, the options are freed and
  // RegOptions stays null.
  auto options = std::make_unique<TRegOptions>();
  options->SetPath(plat::HKEY_LOCAL_MACHINE, RegProgramPath);
  for (const TOptionDef& option : kOptions) options->AddOption(option.fName, option.fType);
  options->CreateMissing();
  RegOptions = options.release();
  // Reads through RegOptions, so it has to follow the assignment.
  CheckMailOptions();
}

void FinalizeAppConsts() {
  delete RegOptions;
  RegOptions = nullptr;
}
