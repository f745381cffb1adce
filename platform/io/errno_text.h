#pragma once

#include <string>

namespace b64 {

// The system's description of an error number as this program prints it:
// first letter lowered when the second is lower case ("no such file or
// directory"), or "errno N" for a number the system has no text for.
std::string ErrnoText(int errnum);

}  // namespace b64
