/*
 * Finds the program's own folder and logs a data module in to a bench database file.
 */
#include "bench/data_module.h"

#include <filesystem>

#include "bench/plain_side.h"
#include "sadata/dBase.h"

namespace bench {

std::string ClientFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void ConnectDataModule(TdmBase& dm, const std::string& path, const std::string& client_folder) {
  TSaDb& db = dm.saDb();
  db.SetSaSysDllPath(client_folder + "/");
  // Starts from the module's present parameters, so those not set here keep their values; they
  // must be stored before OpenDb.
  TSaConnectParams params = db.ConnectParams();
  params.LoginUid = kBenchUser;
  params.LoginPwd = kBenchPassword;
  params.DatabaseFile = path;
  db.SetConnectParams(params);
  if (!dm.OpenDb()) Fail("the data module's connect to " + path);
}

}  // namespace bench
