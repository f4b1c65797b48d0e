#pragma once

// Symbols of the shared libraries (Platform, Shared) that modules built with
// -fvisibility=hidden must still see, and the plain C factories of modules.
#define STRIVEL_API __attribute__((visibility("default")))
#define STRIVEL_EXPORT extern "C" __attribute__((visibility("default")))
