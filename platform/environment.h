// Settings the layers take from the environment.
//
// The shared settings below are read by every program of the system, and a
// service started by the service manager gets them exactly as the process
// that started it resolved them (platform/internal/service_environment.h),
// so a service and the tools an operator runs beside it always agree.
#pragma once

#include <string>

namespace plat {

// The value of environment variable `name`, or `fallback` when it is unset
// or empty.
std::string EnvOr(const char* name, const char* fallback);

// `path` made absolute against the current folder, with "." parts, doubled
// "/" and trailing "/" dropped ("" stays ""; ".." is kept for the system to
// resolve). "" when `path` is relative and the current folder cannot be read.
std::string AbsolutePath(const std::string& path);

// A setting shared by the system's programs.
struct SharedSetting {
  const char* variable;
  const char* fallback;
  bool is_folder;  // a folder is made absolute against the current folder
};

inline constexpr SharedSetting kRegistryRootSetting{"GW_REGISTRY_ROOT",
                                                    "/var/lib/dorvik-gw/registry", true};
inline constexpr SharedSetting kServiceRootSetting{"GW_SCM_ROOT", "/var/lib/dorvik-gw/services",
                                                   true};
inline constexpr SharedSetting kPipeRootSetting{"GW_PIPE_ROOT", "/run/dorvik-gw/pipes", true};
inline constexpr SharedSetting kPipeAdminGroupSetting{"GW_PIPE_ADMIN_GROUP", "gwadmin", false};
inline constexpr SharedSetting kSharedMemoryRootSetting{"GW_SHM_ROOT", "/dev/shm", true};

inline constexpr const SharedSetting* kSharedSettings[] = {
    &kRegistryRootSetting, &kServiceRootSetting, &kPipeRootSetting, &kPipeAdminGroupSetting,
    &kSharedMemoryRootSetting};

// The setting as this process resolves it: its variable, else its fallback;
// a folder made absolute (AbsolutePath, so "" when it is relative and the
// current folder cannot be read).
std::string SettingValue(const SharedSetting& setting);

}  // namespace plat
