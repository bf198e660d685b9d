// The administrator program's string ids: one name per text of its string table
// (admin/strings.cpp).
//
// The table's entries use these names, so the two cannot drift; the numbers stay as
// they are, since the texts are looked up by them.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>

inline constexpr UINT IDS_VOLEN_NOT_RUNNING = 3; // You need to run Volen before you can use this...
inline constexpr UINT IDS_DIRECTORY_UNCHANGED = 4;     // This directory setting has not changed!
inline constexpr UINT IDS_QUEUE_BUSY = 5;              // This queue is busy now!
inline constexpr UINT IDS_DIRECTORY_USED_BY_QUEUE = 6; // This directory is already in use by ano...
inline constexpr UINT IDS_SHOW_NORMAL = 64;            // Normal
inline constexpr UINT IDS_SHOW_ICON = 65;              // Icon
inline constexpr UINT IDS_SHOW_FULL_SCREEN = 66;       // Full screen
inline constexpr UINT IDS_SHOW_HIDDEN = 67;            // Hidden
inline constexpr UINT IDS_CANT_MAKE_DIRECTORY = 179;   // An error occurred making directory
inline constexpr UINT IDS_SELECT_DIRECTORY = 192;      // Select Directory
inline constexpr UINT IDS_SELECT = 193;                // Select
inline constexpr UINT IDS_NOT_A_DIRECTORY = 252;       // Cannot select directory
inline constexpr UINT AFX_IDS_APP_TITLE = 57344;       // Volen Administrator 1.2

// How many texts the table holds, prompts included.
inline constexpr std::size_t kStringIdCount = 13;
