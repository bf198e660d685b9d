// Many INI changes written as one atomic rewrite of the file.
//
// The profile functions rewrite the whole file for every key; a control file of
// thousands of lines or a clean-up of thousands of jobs would rewrite it thousands of
// times. This writer applies a list of changes with the profile engine's rules (sections
// and keys compared without case, first occurrence wins, new keys at the end of their
// section, new sections at the end) under the same lock on the file's directory, and
// replaces the file once.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CIniChange {
    std::string section;
    std::string key;
    // A value to write, or nothing to delete the key.
    std::optional<std::string> value;
};

// Applies the changes in order; false (file unchanged) when it could not be written.
bool WriteIniChanges(const std::string& path, const std::vector<CIniChange>& changes);
