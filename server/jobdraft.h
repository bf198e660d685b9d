// CJobDraft: the job INI changes of a job being received, held until the job is complete.
//
// Design notes:
// - Nobody but the receiver reads a job INI before the job is complete (Xfer 1 jobs are
//   neither listed nor printed), so its changes wait here and the job INI is rewritten
//   once, when the job is complete (on the committer's worker, before its syncs), instead
//   of once per file. A crash meanwhile leaves the job INI
//   as created (Xfer 1) and data files it does not name: the start-up clean-up removes
//   both, as it would remove any job that was never acknowledged.
// - Keys compare without case and without surrounding blanks, as in the INI engine; a
//   key set again keeps its place and takes the new value, as a rewrite would.
// - The changes come out grouped by section (sections and keys in first-set order), so
//   one rewrite handles each section once however many files the job has.
#pragma once

#include "platform/profile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CJobDraft {
public:
    void Set(std::string_view section, std::string_view key, std::string value);
    // The value set for the key, or nullptr when the draft has none.
    const std::string* Find(std::string_view section, std::string_view key) const;
    // Every value set, in the order described above.
    std::vector<platform::ProfileChange> GetChanges() const;
    bool IsEmpty() const { return m_sections.empty(); }

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys; // as last spelt, value
        std::unordered_map<std::string, std::size_t> index;    // folded key -> place
    };

    std::vector<Section> m_sections;
    std::unordered_map<std::string, std::size_t> m_index; // folded section -> place
};
