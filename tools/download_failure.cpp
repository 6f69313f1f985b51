#include "download_failure.h"

#include "KelvoLIB.h"

namespace kelvo_tool {
namespace {

// A number at the start of `text`, or -1.
long LeadingNumber(const std::wstring& text) {
  long value = -1;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = (value < 0 ? 0 : value * 10) + (c - L'0');
    if (value > 1000000) break;
  }
  return value;
}

// A refused answer, by the HTTP status the library's debug line names.
std::wstring ExplainStatus(const DebugLines& lines) {
  if (lines.Contains(L"more than 10 redirects"))
    return L"the server sends the request on to other addresses more than 10 times (a redirect loop); tell the "
           L"server's owner";
  if (lines.Contains(L"without a usable Location"))
    return L"the server redirects the request without a usable address to go to; tell the server's owner";
  std::wstring rest;
  if (!lines.After(L"HTTP status ", rest)) return L"the server did not hand out the file; check the address";
  const long status = LeadingNumber(rest);
  const std::wstring code = L" (HTTP " + std::to_wstring(status) + L")";
  std::wstring retry;
  const size_t after = rest.find(L"Retry-After: ");
  if (after != std::wstring::npos) retry = rest.substr(after + 13, rest.find(L')', after) - after - 13);
  const std::wstring later =
      retry.empty() ? L"; try again later"
                    : L"; it asks to try again after " + retry + (LeadingNumber(retry) >= 0 ? L" seconds" : L"");
  switch (status) {
    case 404:
    case 410:
      return L"the server has no file at this address" + code + L"; check the address";
    case 401:
    case 407:
      return L"the server wants a user name and password" + code +
             L", and none was accepted; put them into the address (https://user:password@host/...) or ask the "
             L"server's owner";
    case 403:
      return L"the server refuses access to this file" + code + L"; ask the server's owner for access";
    case 429:
      return L"the server has had too many requests" + code + later;
    case 503:
      return L"the server is unavailable for now" + code + later;
    default:
      if (status >= 500) return L"the server failed to answer" + code + later;
      return L"the server did not hand out the file" + code + L"; check the address";
  }
}

// A request that could not be sent, by the WinINet error the library's debug line names.
std::wstring ExplainRequest(const DebugLines& lines) {
  std::wstring rest;
  const long error = lines.After(L"WinINet error ", rest) ? LeadingNumber(rest) : -1;
  const std::wstring code = error >= 0 ? L" (WinINet error " + std::to_wstring(error) + L")" : L"";
  switch (error) {
    case 12007:
      return L"the server's name cannot be found" + code + L"; check the address and the network";
    case 12029:
      return L"the server cannot be reached: nothing answers at that address and port" + code +
             L"; check that the server runs and that the address and port are right";
    case 12002:
      return L"the server did not answer in time" + code + L"; try again later";
    case 12037:  // ERROR_INTERNET_SEC_CERT_DATE_INVALID
    case 12038:  // ERROR_INTERNET_SEC_CERT_CN_INVALID
    case 12045:  // ERROR_INTERNET_INVALID_CA
    case 12057:  // ERROR_INTERNET_SEC_CERT_REV_FAILED
    case 12169:  // ERROR_INTERNET_SEC_INVALID_CERT
    case 12170:  // ERROR_INTERNET_SEC_CERT_REVOKED
      return L"the server's certificate was not accepted: it is not from a trusted authority, has expired, or "
             L"names another server" +
             code +
             L"; the library only downloads over TLS with a trusted certificate: have the server use a certificate "
             L"from an authority this machine trusts, or add that authority to the machine's trusted root "
             L"certificates";
    case 12030:  // ERROR_INTERNET_CONNECTION_ABORTED
    case 12031:  // ERROR_INTERNET_CONNECTION_RESET
    case 12152:  // ERROR_HTTP_INVALID_SERVER_RESPONSE
    case 12157:  // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
      return L"no secure connection could be made: the server did not answer over TLS" + code +
             L"; the library asks every address over TLS, also after a redirect to http://, so the server must "
             L"speak HTTPS";
    default:
      return L"the request could not be sent" + code + L"; check the address and the network";
  }
}

// A download that ended before the file was accepted.
std::wstring ExplainIncomplete(const DebugLines& lines, bool interrupted) {
  const std::wstring kept = L"; what arrived is kept, and the same command continues it";
  if (lines.Contains(L"does not match the digest of"))
    return L"the file that arrived does not match the sha256 digest its catalogue entry carries, so it was "
           L"deleted: it is not the package the catalogue's publisher vouched for; tell the patch server's owner or "
           L"the catalogue's publisher";
  if (lines.Contains(L"which cannot be verified"))
    return L"the package cannot be verified, so it was not fetched: its catalogue entry carries no usable sha256 "
           L"digest, which a deployment with a CatalogueKey requires; ask the publisher for a catalogue whose "
           L"entries carry digests (kelvo digest prints one)";
  if (lines.Contains(L"cannot be read to check it"))
    return L"the file that arrived could not be read back to check its digest; try again";
  if (interrupted || lines.Contains(L"DownloadFile : aborted")) return L"the download was stopped" + kept;
  if (lines.Contains(L"did not announce the file's length"))
    return L"the server did not announce the file's length, so the file cannot be checked; it was deleted. Tell "
           L"the server's owner";
  if (lines.Contains(L"longer than the"))
    return L"the server sent more than the length it announced; the file was deleted. Try again, or tell the "
           L"server's owner";
  if (lines.Contains(L"closed the connection")) return L"the server closed the connection before the end" + kept;
  return L"the download did not complete; try again";
}

}  // namespace

std::wstring ExplainDownloadFailure(LONG code, const DebugLines& lines, bool interrupted) {
  switch (code) {
    case KELVO_DL_BAD_URL:
      return L"the address cannot be read as a URL (a host, and a port that is a number, are needed; write '@' "
             L"in a password as %40); check the address";
    case KELVO_DL_NO_THREAD:
      return L"the download thread could not be started; close other programs and try again";
    case KELVO_DL_NO_SESSION:
      return L"the system's internet functions could not be opened; check the system's internet settings";
    case KELVO_DL_NO_CONNECTION:
      return L"no connection to the server could be prepared; check the address";
    case KELVO_DL_NO_CALLBACK:
      return L"the connection progress callback could not be installed; try again";
    case KELVO_DL_REQUEST_FAILED:
      return ExplainRequest(lines);
    case KELVO_DL_BAD_STATUS:
      return ExplainStatus(lines);
    case KELVO_DL_ABORTED_OR_INCOMPLETE:
      return ExplainIncomplete(lines, interrupted);
    case KELVO_DL_READ_FAILED:
      if (lines.Contains(L"no data from the server"))
        return L"the server sent nothing for 60 seconds; what arrived is kept, and the same command continues it";
      return L"the connection broke while the file arrived; what arrived is kept, and the same command continues "
             L"it";
    case KELVO_DL_FILE_OPEN_FAILED:
      return L"the local file cannot be opened for writing; check that its folder exists and that it is not in "
             L"use or read-only";
    case KELVO_DL_FILE_WRITE_FAILED:
      return L"writing the local file failed, and the file was deleted; free some disk space and try again";
    default:
      return L"unknown state code";
  }
}

}  // namespace kelvo_tool
