// The server's texts for the directory chooser.
#include "ui/selectdirtexts.h"

#include "common/stringtable.h"
#include "server/stringids.h"

CSelectDirDlg::Texts SelectDirTexts() {
    return {LoadString(IDS_SELECT_DIRECTORY), LoadString(IDS_SELECT),
            LoadString(IDS_CANT_MAKE_DIRECTORY), LoadString(IDS_NOT_A_DIRECTORY)};
}
