/*
 * Forwards OEM text to the platform's converter and keeps no state.
 */
#include "app/oem_text.h"

#include "platform/display_text.h"

namespace talvoret::app {

std::string OemToUtf8(std::string_view oem) { return platform::OemToUtf8(oem); }

}  // namespace talvoret::app
