#pragma once

// The waits of the tests are upper limits for the event they wait for, and
// they end as soon as it comes. Under ThreadSanitizer the code runs several
// times slower, so the long limits (a program's start, a whole road) grow by
// this factor in that build; in every other build they stay as they are.

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowBuildFactor = 4;
#else
inline constexpr int kSlowBuildFactor = 1;
#endif

}  // namespace testsupport
