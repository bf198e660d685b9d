// Filter programs: the input file of a data file, the program started on it, and the watch
// that cleans up after each program once it has ended.
#pragma once

#include <string>

class CQueueMgr;

// The input file name of a data file: filterFilename (cut so that the whole stays within
// 8 characters) followed by the data file name from its first digit on, then "." and the
// extension when there is one.
std::string MakeFilterInputName(const std::string& dataFilePath, const std::string& filterFilename,
                                const std::string& extension);

// Writes the print data of the engine state's data file to name in directory (beside the
// queue directory, with the queue directory's name in front, when directory is empty),
// every LF as CR LF when unix2Dos is set. The path written, or empty with errorText set.
std::string CopyFilterInput(CQueueMgr& queueMgr, std::string& errorText, bool unix2Dos,
                            const std::string& name, const std::string& directory,
                            const std::string& dataFilePath);

// The command line of filter for the input file: each "%s" of a word becomes the path, or
// the path is the last word when there is none; words holding blanks are quoted, so the
// path stays one argument.
std::string MakeFilterCommand(const std::string& filter, const std::string& inputPath);

// RunFilter and IsFilterRunning are declared with the job driver's entry points
// (engine/outputpaths.h, server/printengine.h).
