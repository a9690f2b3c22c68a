// The environment and working folder of a service process; used only by the
// service manager.
//
// A service sees none of the variables of whoever started it, so it runs the
// same whichever shell or program started it. It gets exactly:
//   GW_REGISTRY_ROOT, GW_PIPE_ROOT, GW_PIPE_ADMIN_GROUP
//                     as the starting process resolves them (absolute
//                     folders, defaults filled in: platform/environment.h)
//   GW_SCM_ROOT       the service database it was started from (absolute)
//   PATH              kServiceSearchPath
//   LANG              C.UTF-8
//   HOME, USER, LOGNAME  those of the account it runs as (HOME "/" when the
//                     account has none)
//   GW_SCM_SERVICE_NAME, GW_SCM_START_TOKEN  for its dispatcher
// and runs in kServiceWorkingFolder.
#pragma once

#include <string>
#include <vector>

namespace plat::scm {

inline constexpr char kServiceSearchPath[] =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
inline constexpr char kServiceWorkingFolder[] = "/";

// "NAME=VALUE" entries for a service `name` of the database at `root`.
std::vector<std::string> ServiceEnvironment(const std::string& root, const std::string& name,
                                            const std::string& token);

}  // namespace plat::scm
