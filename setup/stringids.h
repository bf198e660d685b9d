// The setup program's string ids: one name per text of its string table (setup/strings.cpp).
//
// The table's entries use these names, so the two cannot drift; the numbers stay as
// they are, since the texts are looked up by them.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>

inline constexpr UINT IDS_WINSOCK_REQUIRED = 3;    // You must install WinSock
inline constexpr UINT IDS_NO_SOURCE_FILES = 4;     // Can't find the installation source files!
inline constexpr UINT IDS_INSTALL_COMPLETE = 5;    // Volen installation is complete
inline constexpr UINT IDS_INSTALL_FAILED = 6;      // Volen installation failed
inline constexpr UINT IDS_NO_SYSTEM_DIRECTORY = 7; // Failed to get the system directory!
inline constexpr UINT IDS_SOURCE_OPENED_INCORRECTLY = 8; // The source file was opened incorrectly.
inline constexpr UINT IDS_TOO_MANY_COMPRESSED_FILES = 9; // Can't open more than 16 compressed fi...
inline constexpr UINT IDS_GLOBALLOCK_FAILED = 10; // The internal Windows call to the GlobalLock...
inline constexpr UINT IDS_SOURCE_FORMAT_INVALID = 11; // The source file format is invalid.
inline constexpr UINT IDS_UNKNOWN_COMPRESSION = 12; // The file was compressed with an unrecogniz...
inline constexpr UINT IDS_CANT_CONNECT_PROGMAN = 15;         // Can't connect to the Program Manager
inline constexpr UINT IDS_CONFIGURE_QUEUE_PRINTER = 16;      // Setup is about to configure the
inline constexpr UINT IDS_CANT_OPEN_INPUT_FILE = 17;         // Error opening input file
inline constexpr UINT IDS_UNKNOWN_ERROR = 18;                // Unknown error %d
inline constexpr UINT IDS_NO_DEFAULT_PRINTER_FOR_QUEUE = 19; // Setup attempted to load printer i...
inline constexpr UINT IDS_PROGRAM_MANAGER = 20;              // Program manager ...
inline constexpr UINT IDS_CANT_CREATE_TARGET_DIR = 21;       // Unable to create target directory
inline constexpr UINT IDS_COPYING = 22;                      // Copying
inline constexpr UINT IDS_CANT_OPEN_INPUT = 23;              // Error opening input file
inline constexpr UINT IDS_CANT_OPEN_OUTPUT = 24;             // Failed to open output file
inline constexpr UINT IDS_CANT_WRITE_OUTPUT = 25;            // Failed to write output file
inline constexpr UINT IDS_CANT_READ_INPUT = 26;              // Failed to read input file
inline constexpr UINT IDS_FILE_OUTSIDE_INSTALLATION = 27; // SETUP.INF names a file outside the i...
inline constexpr UINT IDS_TEMP_DIRECTORY_EXPAND_FAILED = 100;  // Can't expand into the temporary...
inline constexpr UINT IDS_TARGET_DIRECTORY_NOT_WRITABLE = 101; // The target directory can't be w...
inline constexpr UINT IDS_CANT_WRITE_MENU_FILE = 102;          // Can't write the menu file
inline constexpr UINT AFX_IDS_APP_TITLE = 57344;               // Volen Install

// How many texts the table holds, prompts included.
inline constexpr std::size_t kStringIdCount = 27;
