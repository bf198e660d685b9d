// File descriptors of this process: the limit, how many are open, raising the limit.
//
// Linux only (no Windows call stands behind it): WinSock had no per-process descriptor
// limit worth the name, RLIMIT_NOFILE is one. The server keeps some descriptors free for
// the parts that cannot do without one (a new thread's wake-up pipe aborts the program
// when it cannot be made).
#pragma once

namespace platform {

// Raises the soft RLIMIT_NOFILE to the hard limit; the soft limit in force afterwards.
long RaiseDescriptorLimit();
// The soft RLIMIT_NOFILE.
long DescriptorLimit();
// Descriptors open now, counted in /proc/self/fd; -1 when they cannot be counted (no
// descriptor left to read the directory with).
long CountOpenDescriptors();

} // namespace platform
