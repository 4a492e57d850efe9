// Whether a group stands for the user alone: on systems that give every
// account a group of its own (and a umask of 002 to go with it), the
// directories a user makes are writable by that group, and no one else can
// use that bit.
#pragma once

#include <sys/types.h>

namespace lmr::platform {

// True when `gid` is the effective user's primary group and no other
// account belongs to it: no entry of that gid in the group database names
// anybody but the user, and no other account has it as its primary group.
// False when the user or the group has no entry, or the accounts or the
// groups cannot be listed to the end.
bool is_users_own_group(gid_t gid);

}  // namespace lmr::platform
