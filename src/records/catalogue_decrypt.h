// Deciphering whole files named by wide paths: the catalogue into memory for the parser, and
// plain copies of a catalogue or a feedback file on request.
#pragma once

namespace kelvo {

// The plain UTF-16 text of the encrypted catalogue `ideFile`, byte-order mark dropped.
// Library-owned and never null (empty when the file is missing or the settings are); valid
// until the next decryption into memory.
const wchar_t* DecryptIde(const wchar_t* ideFile);

// The narrow inputs of the container operations: settings and paths in the ANSI code page.
struct ContainerInputs {
  char szProgramEncrypt[30];
  char szPassword[30];
  char szCryptFile[1024];
  char szRawFile[1024];
};

// Fills `inputs` from the deployment settings and the two paths (`rawFile` may be null).
// False, with a debug line, when a setting is missing or does not fit; a path that does not
// fit its buffer is left empty, which the container operations cannot open.
bool PrepareContainerInputs(const wchar_t* cryptFile, const wchar_t* rawFile, ContainerInputs& inputs);

// True when a search for `path` finds a file.
bool FileFound(const wchar_t* path);

}  // namespace kelvo
