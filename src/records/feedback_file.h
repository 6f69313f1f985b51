// Feedback files: one encrypted file per machine model, <model>.fbk, that grows by one line per
// recorded package. Its plain form <model>.raw (UTF-16 with a byte-order mark) exists only
// during a call:
//     <product name="MODEL">
//     <zip-path> PATH </zip-path>        one line per package, oldest first
//     </product>
// every line ending in CR LF. A failure never shortens or garbles the feedback file: the new
// content is enciphered into a staged file beside it, which then replaces it in one rename.
#pragma once

#include <string>

namespace kelvo {

// The exported WriteFeedbackFile does the same in the folder of the calling process's
// executable. Adds the line of `lpszItemPath` to the feedback file in the folder of SystemDrive (C: gives
// the root of drive C). 1 when the line reached the feedback file, else 0.
int WriteFeedbackFileToSystemDrive(const wchar_t* lpszItemPath);

// The base name of the files: the model name with "/" and every other character that a file
// name cannot hold replaced by "_".
std::wstring FeedbackBaseName(const std::wstring& model);

}  // namespace kelvo
