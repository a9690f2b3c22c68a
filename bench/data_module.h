// The data module of the services connected to a bench database file, for
// the benchmarks that work through it.
#pragma once

#include <string>

class TdmBase;

namespace bench {

// The folder of this program, which holds the bridge and the client
// library the data module loads.
std::string ClientFolder();

// Connects `dm` to the database file at `path` with the bench's login, the
// client library loaded from `client_folder`; ends the program when the
// connect fails.
void ConnectDataModule(TdmBase& dm, const std::string& path, const std::string& client_folder);

}  // namespace bench
