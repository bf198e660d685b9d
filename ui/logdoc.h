// CLogDoc: the document of the log window, fed by the log writer.
#pragma once

#include "ui/document.h"

#include <string>
#include <vector>

// Update hints of the log document.
inline constexpr int LOGHINT_ADDLINE = 1;  // object: const std::string* line
inline constexpr int LOGHINT_LOADFILE = 2; // object: const std::vector<std::string>* lines

class CLogDoc : public CDocument {
public:
    CLogDoc();

    // Fills the views from today's log file (its last 1024 lines).
    void LoadLogFile();
    // Passes one new line to the views.
    void AddLine(const std::string& line);

    // How many lines the log window keeps.
    static constexpr std::size_t kMaxLines = 1024;
};
