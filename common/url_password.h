#pragma once

#include <string>
#include <string_view>

namespace vr512b {

// A history URL as it may be shown: the password it carries, in its user
// part (postgresql://user:PASSWORD@host/db) or as a password= parameter (in
// the query or in keyword=value form), replaced by "***".
std::string WithoutPassword(std::string_view url);

// Overwrites, in place, the password of every argument that carries one with
// '*', once the arguments are read: on Linux `ps` and /proc/PID/cmdline show
// the process's own argument memory, and so no longer the password.
void HidePasswordsInArguments(int argc, char** argv);

}  // namespace vr512b
