// CPrintStatDoc: status records and the Copy command of the print status window.
#include "ui/printstatdoc.h"

#include "server/serverapp.h"

// Passes status records and the Copy command on to the views as hints. It keeps no record, only
// whether one has come, which enables Copy.
CPrintStatDoc::CPrintStatDoc() : CDocument(IDR_PRINTSTATUS) {}

CPrintStatDoc::~CPrintStatDoc() = default;

void CPrintStatDoc::UpdateStatus(const CStatusRecord& record) {
    // Views get the caller's record by address and must copy what they keep.
    UpdateAllViews(PSHINT_STATUS, &record);
    m_bShown = TRUE;
}

bool CPrintStatDoc::OnCommand(UINT id) {
    if (id != ID_EDIT_COPY)
        return false;
    OnEditCopy();
    return true;
}

bool CPrintStatDoc::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_EDIT_COPY)
        return false;
    ui.Enable(m_bShown != FALSE);
    return true;
}

void CPrintStatDoc::OnEditCopy() {
    UpdateAllViews(PSHINT_COPY);
}
