// Feedback files: one encrypted file per machine model, <model>.fbk, that grows by one line per
// recorded package. Its plain form <model>.raw (UTF-16 with a byte-order mark) exists only
// during a call:
//     <product name="MODEL">
//     <zip-path> PATH </zip-path>        one line per package, oldest first
//     </product>
// every line ending in CR LF. Writers, in one process or several, take turns: each holds the
// feedback file's lock (<model>.fbk.lock, gone once it lets go) from deciphering to replacing,
// and works in files of its own beside it, so a line reported written is in the file. A
// failure never shortens or garbles the feedback file: the new content is enciphered into a
// work file, which then replaces it in one rename. A feedback file larger than
// kMaxFeedbackBytes gets no more lines.
#pragma once

#include <string>

namespace kelvo {

// The exported WriteFeedbackFile does the same in the folder of the calling process's
// executable. Adds the line of `lpszItemPath` to the feedback file in the folder of SystemDrive (C: gives
// the root of drive C). 1 when the line reached the feedback file, else 0.
int WriteFeedbackFileToSystemDrive(const wchar_t* lpszItemPath);

// The base name of the files: the model name with "/" and every other character that a file
// name cannot hold replaced by "_", and a "_" in front of a device name such as COM1.
std::wstring FeedbackBaseName(const std::wstring& model);

}  // namespace kelvo
