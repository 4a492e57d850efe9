// Whether a group stands for the user alone: on systems that give every
// account a group of its own (and a umask of 002 to go with it), the
// directories a user makes are writable by that group, and no one else can
// use that bit.
#pragma once

#include <sys/types.h>

#include "error/cli_error.hpp"

namespace lmr::platform {

// True when `gid` is the effective user's primary group and no other
// account belongs to it: the entries of that gid in the group database
// name nobody but the user, and no account of another uid has it as its
// primary group or bears the user's login name while those entries list
// it (the system gives a group to a login name, whoever's it is). False
// when the user or the group has no entry. "the group database could not
// be read" or "the account database could not be read", with why, when an
// entry cannot be read however much room it is given, short of memory.
Step<bool> is_users_own_group(gid_t gid);

}  // namespace lmr::platform
