// Which clients a pipe server admits; used only by the named pipe code.
//
// A peer is admitted when its uid (SO_PEERCRED) is root or our own effective
// uid, or when it belongs to the admin group named by GW_PIPE_ADMIN_GROUP
// (default "gwadmin"), read at every call. Membership is its primary group,
// else its supplementary groups as the kernel recorded them at connect, else
// (when the kernel cannot tell) the group database's member list. A group
// that does not exist admits nobody extra.
#pragma once

#include <sys/types.h>

namespace plat::pipe {

// The admin group's id; false when the group does not exist.
bool AdminGroupId(gid_t* gid);

// Whether the peer of the connected Unix socket `fd` may talk to us.
bool PeerAdmitted(int fd);

}  // namespace plat::pipe
