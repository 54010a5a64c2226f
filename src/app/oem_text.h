#pragma once
// The character-set conversion lives with the platform; front ends reach it
// from here too.

#include "platform/character_set.h"

namespace talvoret::app {
using platform::OemToUtf8;
}  // namespace talvoret::app
