// CJobDraft: job INI changes waiting for the job's completion.
#include "server/jobdraft.h"

void CJobDraft::Set(std::string_view section, std::string_view key, std::string value) {
    // The size before the push is the place a new section will take, so the index entry and the
    // push belong together; a section already there keeps its old place.
    const auto [s, newSection] =
        m_index.try_emplace(platform::FoldProfileName(section), m_sections.size());
    if (newSection)
        m_sections.push_back(Section{std::string(section), {}, {}});
    Section& entry = m_sections[s->second];
    const auto [k, newKey] =
        entry.index.try_emplace(platform::FoldProfileName(key), entry.keys.size());
    // Xfer set to 1 and later XFER set to 0 leave one entry, in the first one's place, spelt XFER
    // with value 0.
    if (newKey)
        entry.keys.emplace_back(std::string(key), std::move(value));
    else
        entry.keys[k->second] = {std::string(key), std::move(value)};
}

// The pointer reaches into the draft's own vectors: the next Set may overwrite the value or move
// it as a vector grows.
const std::string* CJobDraft::Find(std::string_view section, std::string_view key) const {
    const auto s = m_index.find(platform::FoldProfileName(section));
    if (s == m_index.end())
        return nullptr;
    const Section& entry = m_sections[s->second];
    const auto k = entry.index.find(platform::FoldProfileName(key));
    return k == entry.index.end() ? nullptr : &entry.keys[k->second].second;
}

// Copies everything, so the result stays valid when the draft changes or goes.
std::vector<platform::ProfileChange> CJobDraft::GetChanges() const {
    std::vector<platform::ProfileChange> changes;
    for (const Section& s : m_sections) {
        for (const auto& [key, value] : s.keys)
            changes.push_back(platform::ProfileChange{s.name, key, value});
    }
    return changes;
}
