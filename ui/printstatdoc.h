// CPrintStatDoc: the print status window's document, fed with the "Print" status records.
#pragma once

#include "platform/wintypes.h"
#include "server/statusrecord.h"
#include "ui/cmdtarget.h"
#include "ui/document.h"

// Update hints of the print status document.
inline constexpr int PSHINT_STATUS = 1; // object: const CStatusRecord*
inline constexpr int PSHINT_COPY = 2;   // no object

class CPrintStatDoc : public CDocument, public CCmdTarget {
public:
    CPrintStatDoc();
    ~CPrintStatDoc() override;

    // Passes the record to the views; Copy is possible from then on.
    void UpdateStatus(const CStatusRecord& record);
    // Records arrive here from the main frame; only "Print" records are sent.
    void ApplyStatus(const CStatusRecord& record) override { UpdateStatus(record); }

    bool OnCommand(UINT id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    void OnEditCopy();

    BOOL IsShown() const { return m_bShown; }

private:
    BOOL m_bShown = FALSE;
};
