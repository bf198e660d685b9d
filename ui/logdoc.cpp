// CLogDoc: today's log file for the log window.
#include "ui/logdoc.h"

#include "common/stringtable.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <cstdio>
#include <deque>

// Feeds the log window's views through update hints. LoadLogFile sends the tail of the current log
// file as one block, while AddLine sends single lines; both pass pointers that are good only
// during the call, so a view must copy what it keeps.
CLogDoc::CLogDoc() : CDocument(IDR_LOG) {}

void CLogDoc::AddLine(const std::string& line) {
    UpdateAllViews(LOGHINT_ADDLINE, &line);
}

void CLogDoc::LoadLogFile() {
    const std::string path = GetServerApp().GetLogFilePath();
    if (path.empty())
        return;
    // This title stays when the file cannot be opened; otherwise the file's name replaces it
    // below.
    SetTitle(LoadString(IDS_LOG_TITLE));
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        std::deque<std::string> lines;
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) {
            std::string piece(buf);
            while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
                piece.pop_back();
            lines.push_back(std::move(piece));
            // Dropping from the front keeps the newest entries: after 1500 entries, numbers 477 to
            // 1500 remain.
            if (lines.size() > kMaxLines)
                lines.pop_front();
        }
        std::fclose(f);
        const std::vector<std::string> all(lines.begin(), lines.end());
        UpdateAllViews(LOGHINT_LOADFILE, &all);
        const auto slash = path.rfind('/');
        SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
    }
}
