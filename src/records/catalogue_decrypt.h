// Deciphering whole files named by wide paths: the catalogue into memory for the parser, and
// plain copies of a catalogue or a feedback file on request.
#pragma once

namespace kelvo {

class XmlTextPieces;

// The plain UTF-16 text of the encrypted catalogue `ideFile`, byte-order mark dropped; a file
// of more than kMaxCatalogueBytes is refused unread. Library-owned and never null (empty when
// the file is missing or the settings are); valid until the next decryption into memory. The
// caller releases it with ReleaseDecryptedText (records/container.h) once it is parsed.
const wchar_t* DecryptIde(const wchar_t* ideFile);

// The same for the parser, run by run into `text`: a big catalogue's UTF-16 text is never held
// whole. Nothing is added when the file is missing, too large or the settings are missing.
void DecipherCatalogue(const wchar_t* ideFile, XmlTextPieces& text);

// The narrow inputs of the container operations: the key-container name and the password in
// the ANSI code page, as the key is derived from them.
struct ContainerKey {
  char szProgramEncrypt[30];
  char szPassword[30];
};

// Fills `key` from the deployment settings. False, with a debug line, when a setting is
// missing or does not fit.
bool PrepareContainerKey(ContainerKey& key);

// True when a search for `path` finds a file.
bool FileFound(const wchar_t* path);

}  // namespace kelvo
