// The full rebuild of the queue status window.
#pragma once

class CQueueMgr;

// Rebuilds the open queue status document from the queues and their current jobs: a
// reset, then per queue its queue record and one record per current job.
void RefreshQueueStatus(CQueueMgr& queues);
