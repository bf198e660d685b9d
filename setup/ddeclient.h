// The setup program's DDE conversation with Program Manager: groups and items.
#pragma once

#include "platform/progman.h"
#include "platform/wintypes.h"

#include <string>

// The program's DDEML callback; a client that only executes commands answers nothing.
platform::HDDEDATA DDECALLBACK(UINT type, UINT format, platform::HCONV conv, platform::HSZ hsz1,
                               platform::HSZ hsz2, platform::HDDEDATA data, DWORD data1,
                               DWORD data2);

// TRUE when the DDEML client instance was created.
BOOL InitDdeClient();
// Ends the client instance.
void DoneDdeClient();

// Sends one command text to Program Manager; TRUE when it accepted it.
BOOL ProgmanExecute(const std::string& command);
// Creates the group and shows it; the results are not looked at.
void ProgmanCreateGroup(const std::string& group);
// Adds an item running path under title, with the program's own icon.
BOOL ProgmanAddItem(const std::string& path, const std::string& title);

// An argument of a Program Manager command: quoted when it holds ',' or ')' or has blanks at
// either end, so that it reaches the command whole. FALSE for text holding '"' or a control
// character, which no argument can carry.
bool QuoteProgmanArg(const std::string& text, std::string& arg);
