#include "platform/internal/pipe_peer_check.h"

#include "platform/environment.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat::pipe {

namespace {

// The peer's supplementary groups as the kernel recorded them at connect.
bool PeerGroups(int fd, std::vector<gid_t>* groups) {
#ifdef SO_PEERGROUPS
  groups->resize(64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t len = static_cast<socklen_t>(groups->size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups->data(), &len) == 0) {
      groups->resize(len / sizeof(gid_t));
      return true;
    }
    if (errno != ERANGE) return false;
    groups->resize(len / sizeof(gid_t) + 1);
  }
#endif
  (void)fd;
  (void)groups;
  return false;
}

// Fallback when the kernel cannot tell: the group database's member list.
bool UserListedInGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd user;
  passwd* user_found = nullptr;
  if (getpwuid_r(uid, &user, buffer.data(), buffer.size(), &user_found) != 0 || !user_found) return false;
  const std::string user_name = user.pw_name;
  group entry;
  group* group_found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &group_found) != 0 || !group_found) return false;
  for (char** member = entry.gr_mem; member && *member; ++member) {
    if (user_name == *member) return true;
  }
  return false;
}

}  // namespace

// The admin group's id; false when the group does not exist.
bool AdminGroupId(gid_t* gid) {
  const std::string name = SettingValue(kPipeAdminGroupSetting);
  std::vector<char> buffer(4096);
  for (;;) {
    group entry;
    group* found = nullptr;
    const int rc = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found) return false;
    *gid = found->gr_gid;
    return true;
  }
}

// Root, our own user, or a member of the admin group.
bool PeerAdmitted(int fd) {
  ucred cred;
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == 0 || cred.uid == geteuid()) return true;
  gid_t admin = 0;
  if (!AdminGroupId(&admin)) return false;
  if (cred.gid == admin) return true;
  std::vector<gid_t> groups;
  if (PeerGroups(fd, &groups)) {
    for (gid_t gid : groups) {
      if (gid == admin) return true;
    }
    return false;
  }
  return UserListedInGroup(cred.uid, admin);
}

}  // namespace plat::pipe
