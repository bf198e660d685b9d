// CQStatusDoc: the lines of the queue status window, kept in step by status records.
//
// Design notes:
// - Lines are of four kinds, told by their text: a separator " " before every queue line
//   but the first, the queue line "Queue <name>: ...", at most one "Last: ..." line after
//   it, and job lines that start with a tab and the job number. A queue's block runs from
//   its queue line to the next separator.
// - Every change comes as a status record (ApplyStatus); the views learn of it through a
//   hint and the pair GetFirstChanged/GetLastChanged:
//     1 all removed, 2 one inserted at first, 3 first..last appended,
//     4 first replaced, 5 first..last removed, 6 all rebuilt (0..last).
// - The lines live in CQStatusLines, queue by queue and with job lines indexed, so that a
//   record's work does not grow with the jobs listed.
// - RefreshQueueStatus rebuilds everything from the queue list and the current jobs.
#pragma once

#include "server/statusrecord.h"
#include "ui/cmdtarget.h"
#include "ui/document.h"
#include "ui/qstatuslines.h"
#include "ui/qstatusrefresh.h"

#include <cstddef>
#include <string>
#include <vector>

class CQueueMgr;

// Update hints of the queue status document.
inline constexpr int QSHINT_RESET = 1;
inline constexpr int QSHINT_INSERT = 2;
inline constexpr int QSHINT_APPEND = 3;
inline constexpr int QSHINT_REPLACE = 4;
inline constexpr int QSHINT_REMOVE = 5;
inline constexpr int QSHINT_REBUILD = 6;

class CQStatusDoc : public CDocument, public CCmdTarget {
public:
    CQStatusDoc();
    ~CQStatusDoc() override;

    void OnNewDocument() override {}
    void ApplyStatus(const CStatusRecord& record) override;

    int FindQueueLine(const std::string& queue) const;
    int FindJobLine(const std::string& queue, int seqno) const;
    std::string GetSelectedQueueName() const;
    int GetSelectedSeqno() const;
    std::string GetLine(int index) const;
    // The same line without a copy (an empty one out of range), for drawing.
    const std::string& LineAt(int index) const;
    int GetLineCount() const { return m_lines.Count(); }
    std::vector<std::string> GetLines() const { return m_lines.All(); }
    int GetFirstChanged() const { return m_nFirstChanged; }
    int GetLastChanged() const { return m_nLastChanged; }
    void SetSelection(int index) { m_nSelected = index; }
    int GetSelection() const { return m_nSelected; }
    BOOL CopyToClipboard() const;

    // Commands: Delete while the queue status window is active.
    bool OnCommand(UINT id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    void OnEditDelete();

    // A job line with every column as long as the document lets it be, for a view's size.
    static std::string FullJobLine();

    // The job number a line starts with (leading blanks and tabs skipped); 0 for others.
    static int LeadingNumber(const std::string& line);

private:
    struct Fields;
    void ApplyQueueRecord(const std::string& action, const Fields& f);
    void ApplyItemRecord(const CStatusRecord& record, const std::string& action, const Fields& f);
    void RemoveQueue(const std::string& queue);
    void AddItem(const Fields& f);
    std::string QueueLine(const std::string& queue, const std::string& flagsOf) const;
    static std::string JobLine(const Fields& f);
    void SetQueueCountTitle();
    bool IsQueueWordLine(const std::string& line) const;
    void Warn(UINT id, const std::string& queue, const std::string& seqno = {}) const;
    void Update(int hint, int first, int last);

    // The block of the first queue line from the top for queue; -1 when there is none.
    int FindQueueBlock(const std::string& queue) const;

    CQStatusLines m_lines;
    int m_nFirstChanged = 0;
    int m_nLastChanged = 0;
    int m_nSelected = -1;
    std::string m_queueWord;
};

// The key's value, or "" when the record has no such key.
std::string GetStatusValue(const CStatusRecord& record, const char* key);
