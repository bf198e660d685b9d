// CQueueHold: asks a running server to hold a queue while the administrator moves its
// directory, so that what the server keeps in memory (its list of waiting jobs, the
// queue's next job number) is on disk before the move reads it, and no job of the queue
// arrives, prints or goes while its files are copied.
//
// Design notes:
// - Hold broadcasts ADMIN_QUEUE_HOLD and waits for the server's answer on a broadcast
//   socket of its own (the event loop runs meanwhile). With no other program listening
//   there is no server, and nothing to wait for.
// - The hold ends with the message that reports the move (Moved) or, for any other end,
//   with ADMIN_QUEUE_KEPT from the destructor; a server also ends it when this program is
//   gone.
#pragma once

#include "platform/wintypes.h"

class CQueueHold {
public:
    enum class Result {
        NoServer, // no server runs: the files alone count
        Held,     // the server holds the queue
        Busy,     // a job of the queue is being received, stored or printed
        NoAnswer, // a program listens but did not answer in time
    };

    CQueueHold() = default;
    ~CQueueHold();
    CQueueHold(const CQueueHold&) = delete;
    CQueueHold& operator=(const CQueueHold&) = delete;

    // Asks for queue number n of [Queues] to be held; waits up to a few seconds.
    Result Hold(int queueNumber);
    // The queue moved: reports it with ADMIN_SET_QUEUE_DIR, which also ends the hold.
    void Moved();
    // The queue stays: ends the hold with ADMIN_QUEUE_KEPT (the destructor does too).
    void Release();

private:
    WPARAM m_param = 0; // the move's wParam while a hold is in force
};
