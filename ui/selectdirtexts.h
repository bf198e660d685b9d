// The server's texts for the directory chooser.
#pragma once

#include "ui/selectdirdlg.h"

// From the server's string table.
CSelectDirDlg::Texts SelectDirTexts();
