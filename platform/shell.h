// The program the desktop associates with a file.
//
// Stands in for FindExecutable.
// Built on: QMimeDatabase (type by file name), the XDG mimeapps.list and defaults.list files
// and mimeinfo.cache, and the Exec key of the chosen desktop file.
// Differences:
// - the result is the full path of the first word of the desktop file's Exec, found on
//   $PATH; its arguments are not part of it;
// - a type without an association of its own takes the one of a parent type;
// - FindExecutableForExtension makes its probe file in a temporary directory, never in the
//   current one.
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace platform {

// Results of FindExecutable: above 32 success, else an error.
inline constexpr UINT SE_ERR_FNF = 2;
inline constexpr UINT SE_ERR_PNF = 3;
inline constexpr UINT SE_ERR_NOASSOC = 31;
inline constexpr UINT SE_FINDEXECUTABLE_OK = 42;

// The program associated with file (relative to directory unless absolute or directory is
// empty) into result. SE_FINDEXECUTABLE_OK, SE_ERR_FNF when file does not exist,
// SE_ERR_PNF when directory does not exist, SE_ERR_NOASSOC when no program is associated.
UINT FindExecutable(const std::string& file, const std::string& directory, std::string& result);

// FindExecutable for an empty probe file "foo.<extension>" made in a temporary directory.
UINT FindExecutableForExtension(const std::string& extension, std::string& result);

} // namespace platform
