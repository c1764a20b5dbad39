#pragma once
// The operating system's description of an error number, as the texts shown
// to the user quote it.

#include <string>

namespace velmar {

// "Permission denied" for EACCES. Safe to call from any thread.
std::string error_text(int error_number);

}  // namespace velmar
