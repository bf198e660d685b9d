// The kinds of the administrator's registered message "Volen12AdminMessages" (the lParam),
// as the administrator and the server exchange them.
//
// A queue move: the administrator asks a running server to hold the queue (QUEUE_HOLD);
// the server writes its list of jobs and the queue's next job number to disk, takes,
// prints and removes no job of the queue from then on, and answers QUEUE_HELD, or
// QUEUE_BUSY when a job of the queue is being received, stored or printed. The hold ends
// with SET_QUEUE_DIR (moved) or QUEUE_KEPT (not moved), or when the administrator is gone.
// The wParam of the four names the move: the queue's number n of [Queues] Queue<n> in its
// high 32 bits, the administrator's process id in the low ones (0 for SET_QUEUE_DIR
// without a hold).
#pragma once

#include "platform/wintypes.h"

#include <cstdint>

inline constexpr LPARAM ADMIN_SET_DISPLAY = 1;
inline constexpr LPARAM ADMIN_SET_ROOT = 2;
inline constexpr LPARAM ADMIN_SET_QUEUE_DIR = 3;
inline constexpr LPARAM ADMIN_QUEUE_HOLD = 4;
inline constexpr LPARAM ADMIN_QUEUE_HELD = 5;
inline constexpr LPARAM ADMIN_QUEUE_BUSY = 6;
inline constexpr LPARAM ADMIN_QUEUE_KEPT = 7;

// The wParam of a queue move's messages.
inline constexpr WPARAM MakeQueueMoveParam(int queueNumber, std::uint32_t pid) {
    return (static_cast<WPARAM>(static_cast<std::uint32_t>(queueNumber)) << 32) | pid;
}
inline constexpr int QueueNumberOfMove(WPARAM wParam) {
    return static_cast<int>(wParam >> 32);
}
inline constexpr std::uint32_t ProcessOfMove(WPARAM wParam) {
    return static_cast<std::uint32_t>(wParam);
}
