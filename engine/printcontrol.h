// The operator's control of a job stopped while it prints: the actions the Print Control
// dialog offers and the call that asks for one.
//
// The engine asks through RunPrintControlDlg; the dialog that answers belongs to the
// interface, which defines the call.
#pragma once

#include "server/statusrecord.h"

// The operator's actions.
namespace printcontrol {
inline constexpr int kPrintNow = 1;
inline constexpr int kPrintLater = 2;
inline constexpr int kEndJobNow = 3;
inline constexpr int kCancelJob = 4;
} // namespace printcontrol

// The print engine's stop request: runs the dialog without a parent for the job of the
// status record at page; returns the action and sets startPage to the page entered.
int RunPrintControlDlg(const CStatusRecord& status, int page, int& startPage);
