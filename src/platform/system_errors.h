// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's errors in the programs' own French: the errors a user meets on
// a line, a file or a disk have words of their own; any other keeps the C
// library's text (in the C locale, English) after a French lead, so that
// nothing is lost.

#include <string>
#include <sys/types.h>

namespace talvoret::platform {

// The words for an errno value, to follow the device or file it is about
// ("/dev/ttyUSB9: périphérique absent").
std::string SystemErrorText(int error);

// A line whose UUCP lock is held by another running program.
std::string LineLockedText(pid_t holder);

}  // namespace talvoret::platform
