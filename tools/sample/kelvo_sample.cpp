// KelvoSample.exe: the shortest complete windowed front end for KelvoLIB.dll, in plain Win32.
//
//   KelvoSample.exe CATALOGUE PRODUCT
//
// CATALOGUE is the enciphered update catalogue the front end has placed on disk, PRODUCT the
// product it is written for (its <product name="...">). The window lists the updates that apply
// to this machine, installs the selected ones with a progress bar, lets the user cancel a
// download, and shows the update history. Read it as the example of the library's contract:
//
// - One thread, one call at a time. Every call is made from this window thread. DownloadFile
//   and UpdateFile block, but they dispatch this thread's messages while they wait, so the
//   window repaints and its buttons work in the middle of a call. Two things follow: a click on
//   Install that arrives meanwhile must not start a second run (the `busy` guard), and the
//   window must not be destroyed under a running call (closing waits for it to return).
//   DownloadAbort is the one function meant to be called from there: the Cancel button.
// - Messages. The library posts these to the window named by SetMsgBody:
//     1124 KELVO_MSG_DOWNLOAD_PROGRESS  wParam: percent 0..100, while a download runs
//     1125 KELVO_MSG_DOWNLOAD_FAILED    wParam: the failed download's state code, which
//                                       DownloadFile then also returns
//     1126 KELVO_MSG_FLASH_STEP         wParam: the firmware tool's step (1, 2, 5, then 4),
//                                       after each run; wParam 4 with lParam 9999: the machine
//                                       shuts down by itself to finish the firmware update
//   The firmware steps run with this thread blocked, so their 1126 messages wait in the queue
//   until UpdateFile has returned; the sample takes them out right then.
// - Handed-out arrays are ours: EnumerateUpdatableItem and EnumerateLogList allocate them on the
//   process heap, and HeapFree gives them back. When there is nothing to hand out, neither the
//   count nor the pointer is written, so both start as 0 and NULL.
// - Where a package goes: UpdateFile runs an entry's commands in Temp\<m_nIndex> beside this
//   program, so the package is downloaded and unpacked there.
// - Where a package comes from: an entry's m_szPath is the package's path on the patch server,
//   and the server is the PatchServer setting of KelvoLIB.ini beside KelvoLIB.dll. The library
//   fetches the maker's installed-item list from that same server, and a deployment names its
//   server in that one file; an argument or a setting of the front end's own could point
//   somewhere else.
// - The product's own new version (an entry titled like the product, such as "Kelvo Update")
//   is handed to its setup program, which UpdateFile starts without waiting and without a
//   history entry. A real front end ends then, so that the setup can replace it; the sample
//   counts it as installed and goes on.
// - The manifest (KelvoSample.manifest) declares Windows Vista to 10: without it Windows 8.1
//   and 10 report themselves to the library as Windows 8, and their catalogue entries would
//   not apply. It also asks for version 6 of the common controls.
// - The library needs no COM; it is never initialised here.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "sample_controls.h"

namespace {

struct SampleState {
  HWND window = nullptr;
  std::wstring catalogue, product;
  CUpdateItem* updates = nullptr;  // the array EnumerateUpdatableItem handed out
  int updateCount = 0;
  bool busy = false;             // an installation run is under way
  bool cancelRequested = false;  // Cancel was pressed during this run
  bool closeRequested = false;   // the window was closed during this run
  bool shutdownPending = false;  // the firmware tool shuts the machine down
  std::wstring current;          // the title of the update being installed
  std::wstring problem;          // why the last update of this run that failed did so
};
SampleState g;

HWND Control(int id) { return GetDlgItem(g.window, id); }

void SetStatus(const std::wstring& text) {
  SetWindowTextW(Control(kSampleStatus), text.c_str());
  UpdateWindow(Control(kSampleStatus));  // also seen while a call that does not dispatch runs
}

void SetProgress(int percent) { SendMessageW(Control(kSampleProgress), PBM_SETPOS, percent, 0); }

// The folder of `module` (this program when null), with its trailing backslash.
std::wstring ModuleFolder(HMODULE module) {
  wchar_t path[1024] = {};
  const DWORD n = GetModuleFileNameW(module, path, 1024);
  const std::wstring file(path, n < 1024 ? n : 0);
  return file.substr(0, file.find_last_of(L'\\') + 1);
}

// The patch server's base address, without a trailing slash; empty when none is set.
std::wstring PatchServer() {
  const std::wstring ini = ModuleFolder(GetModuleHandleW(L"KelvoLIB.dll")) + L"KelvoLIB.ini";
  wchar_t server[1024] = {};
  GetPrivateProfileStringW(L"Deployment", L"PatchServer", L"", server, 1024, ini.c_str());
  std::wstring base = server;
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base;
}

std::wstring Title(const CUpdateItem& item) {
  return item.m_szFriendlyTitle[0] ? item.m_szFriendlyTitle : item.m_szTitle;
}

const wchar_t* TypeName(BYTE type) {
  const wchar_t* const names[] = {L"Other", L"Firmware", L"Driver", L"Application", L"Hotfix"};
  return type < 5 ? names[type] : names[0];
}

// The file a package is saved as: the last part of its path, when that is a plain file name.
std::wstring PackageFileName(const CUpdateItem& item) {
  std::wstring name = item.m_szPath;
  name = name.substr(name.find_last_of(L"/\\") + 1);
  name = name.substr(0, name.find_first_of(L"?#"));
  const bool plain = !name.empty() && name != L"." && name != L".." && name.find_first_of(L":*\"<>|") == name.npos;
  return plain ? name : L"package.zip";
}

std::wstring DownloadFailure(LONG code) {
  const struct {
    LONG code;
    const wchar_t* reason;
  } reasons[] = {
      {KELVO_DL_BAD_URL, L"the address cannot be read"},
      {KELVO_DL_NO_CONNECTION, L"the server cannot be reached"},
      {KELVO_DL_REQUEST_FAILED, L"the server cannot be reached, or its certificate is not trusted"},
      {KELVO_DL_BAD_STATUS, L"the server refused the request"},
      {KELVO_DL_ABORTED_OR_INCOMPLETE, L"it ended early, or the package differs from the catalogue's"},
      {KELVO_DL_READ_FAILED, L"the connection broke off"},
      {KELVO_DL_FILE_OPEN_FAILED, L"the package cannot be written to disk"},
      {KELVO_DL_FILE_WRITE_FAILED, L"the package cannot be written to disk"},
  };
  std::wstring text = L"the download cannot start";
  for (const auto& r : reasons)
    if (r.code == code) text = r.reason;
  wchar_t number[16];
  swprintf(number, 16, L" (0x%08lX)", static_cast<unsigned long>(code));
  return text + number;
}

// Shows the updates that apply; every one starts selected. EnumerateUpdatableItem reads the
// catalogue, the registry and the device tree, and dispatches no messages meanwhile.
void FillUpdateList() {
  HWND list = Control(kSampleUpdateList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  if (g.updates) HeapFree(GetProcessHeap(), 0, g.updates);
  g.updates = nullptr;
  g.updateCount = 0;
  EnumerateUpdatableItem(g.catalogue.c_str(), g.product.c_str(), &g.updates, &g.updateCount);
  for (int i = 0; i < g.updateCount; ++i) {
    const CUpdateItem& item = g.updates[i];
    const std::wstring row = Title(item) + L"\t" + TypeName(item.m_bType) + L"\t" + item.m_szVersion + L"\t" +
                             (item.m_szInstalledVersion[0] ? item.m_szInstalledVersion : L"-");
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));  // row i is updates[i]
  }
  SendMessageW(list, LB_SETSEL, TRUE, -1);
}

void FillHistoryList() {
  HWND list = Control(kSampleHistoryList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  CLogItem* records = nullptr;
  int count = 0;
  EnumerateLogList(&records, &count);
  for (int i = count - 1; i >= 0; --i) {  // newest first
    const CLogItem& r = records[i];
    const std::wstring row = std::wstring(r.szDate) + L"\t" + r.szTime + L"\t" +
                             (r.bStatus ? L"Installed" : L"Failed") + L"\t" + r.m_szTitle;
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  if (records) HeapFree(GetProcessHeap(), 0, records);
}

std::wstring ListSummary() {
  const int n = static_cast<int>(SendMessageW(Control(kSampleUpdateList), LB_GETCOUNT, 0, 0));
  if (n == 0) return L"This machine is up to date.";
  return n == 1 ? L"1 update applies to this machine." : std::to_wstring(n) + L" updates apply to this machine.";
}

// The firmware tool's steps were posted while UpdateFile blocked this thread: show them now.
void TakeFlashSteps() {
  MSG msg;
  while (PeekMessageW(&msg, g.window, KELVO_MSG_FLASH_STEP, KELVO_MSG_FLASH_STEP, PM_REMOVE)) DispatchMessageW(&msg);
}

enum class Outcome { kInstalled, kFailed, kCancelled };

// Downloads, unpacks and installs one update.
Outcome InstallOne(CUpdateItem& item, const std::wstring& server) {
  g.current = Title(item);
  const std::wstring temp = ModuleFolder(nullptr) + L"Temp";
  const std::wstring folder = temp + L"\\" + std::to_wstring(item.m_nIndex);
  CreateDirectoryW(temp.c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring archive = folder + L"\\" + PackageFileName(item);
  const std::wstring address = server + (item.m_szPath[0] == L'/' ? L"" : L"/") + item.m_szPath;

  SetStatus(L"Downloading " + g.current + L"...");
  SetProgress(0);
  EnableWindow(Control(kSampleCancel), TRUE);
  const LONG code = DownloadFile(address.c_str(), archive.c_str(), TRUE);  // 1124 and 1125 arrive meanwhile
  EnableWindow(Control(kSampleCancel), FALSE);
  // A Cancel in the download's last moment leaves the abort request set, and UnZip would stop
  // after its first chunk with the result 1: never unpack after a Cancel.
  if (g.cancelRequested || g.closeRequested) return Outcome::kCancelled;
  if (code != KELVO_DL_COMPLETED) return Outcome::kFailed;  // the 1125 message said why

  SetStatus(L"Unpacking " + g.current + L"...");
  if (!UnZip(archive.c_str())) {
    g.problem = g.current + L": the package cannot be unpacked";
    return Outcome::kFailed;
  }
  SetStatus(L"Installing " + g.current + L"...");
  const bool installed = UpdateFile(&item) != 0;  // runs the commands or the firmware tool, writes the history
  TakeFlashSteps();
  if (!installed) g.problem = g.current + L": the installation failed";
  return installed ? Outcome::kInstalled : Outcome::kFailed;
}

std::wstring RunSummary(int installed, int failed, bool restart) {
  std::wstring text = installed == 1 ? L"1 update installed" : std::to_wstring(installed) + L" updates installed";
  if (failed) text += L", " + std::to_wstring(failed) + L" failed";
  text += L".";
  if (g.cancelRequested) text = L"Cancelled: " + text;
  if (!g.problem.empty()) text += L" " + g.problem + L".";
  if (g.shutdownPending) {
    text += L" The machine shuts down by itself to finish the firmware update.";
  } else if (restart) {
    text += L" Restart the computer to finish.";
  }
  return text;
}

void InstallSelected() {
  if (g.busy) return;  // a click that a running call dispatched
  std::vector<int> chosen(g.updateCount);
  const LRESULT n = g.updateCount ? SendMessageW(Control(kSampleUpdateList), LB_GETSELITEMS, g.updateCount,
                                                 reinterpret_cast<LPARAM>(chosen.data()))
                                  : 0;
  chosen.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (chosen.empty()) {
    SetStatus(L"Select the updates to install.");
    return;
  }
  const std::wstring server = PatchServer();
  if (server.empty()) {
    SetStatus(L"KelvoLIB.ini beside KelvoLIB.dll names no PatchServer to download the updates from.");
    return;
  }

  g.busy = true;
  g.cancelRequested = g.closeRequested = g.shutdownPending = false;
  g.problem.clear();
  EnableWindow(Control(kSampleInstall), FALSE);
  int installed = 0, failed = 0;
  bool restart = false;
  for (int index : chosen) {
    if (g.cancelRequested || g.closeRequested || g.shutdownPending) break;
    CUpdateItem& item = g.updates[index];
    const Outcome outcome = InstallOne(item, server);
    if (outcome == Outcome::kInstalled) {
      ++installed;
      restart = restart || item.m_blNeedReboot;
    }
    if (outcome == Outcome::kFailed) ++failed;
  }
  g.busy = false;
  if (g.closeRequested) {
    PostMessageW(g.window, WM_CLOSE, 0, 0);
    return;
  }
  FillHistoryList();
  FillUpdateList();  // what was installed is no longer offered
  SetStatus(RunSummary(installed, failed, restart));
  EnableWindow(Control(kSampleInstall), TRUE);
  if (GetActiveWindow() == g.window) SetFocus(Control(kSampleUpdateList));  // Install had it
}

// The firmware tool's steps come as 1, 2, 5 and 4.
int FlashStepPercent(WPARAM step) { return step == 1 ? 25 : step == 2 ? 50 : step == 5 ? 75 : 100; }

// --- Layout -----------------------------------------------------------------------------

const int kClientWidth = 640, kClientHeight = 476, kMargin = 12;
const int kListWidth = kClientWidth - 2 * kMargin;
const int kCellIndent = 3;  // from a list's edge to its text
struct Column {
  const wchar_t* heading;
  int x;  // from the list's left edge, in pixels
};
const std::vector<Column> kUpdateColumns = {{L"Update", 0}, {L"Type", 320}, {L"Version", 410}, {L"Installed", 510}};
const std::vector<Column> kHistoryColumns = {{L"Date", 0}, {L"Time", 90}, {L"Result", 170}, {L"Update", 250}};
const std::vector<Column>& ColumnsOf(UINT list) { return list == kSampleUpdateList ? kUpdateColumns : kHistoryColumns; }

HFONT g_font = nullptr;

HWND Make(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id = 0,
          DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, g.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
  return control;
}

// A list of rows drawn by DrawRow, with a heading over each column.
void MakeList(int id, int y, int height, DWORD style) {
  for (const Column& c : ColumnsOf(id))
    Make(WC_STATICW, c.heading, SS_LEFT, kMargin + 2 + kCellIndent + c.x, y, 90, 16);
  Make(WC_LISTBOXW, L"", WS_VSCROLL | WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | style,
       kMargin, y + 18, kListWidth, height, id, WS_EX_CLIENTEDGE);
}

UINT RowHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g_font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return static_cast<UINT>(metrics.tmHeight + 2);
}

// Draws a row's tab-separated fields each in its column, with an ellipsis where one does not fit.
void DrawRow(const DRAWITEMSTRUCT& d) {
  if (d.itemID == static_cast<UINT>(-1)) return;
  const LRESULT length = SendMessageW(d.hwndItem, LB_GETTEXTLEN, d.itemID, 0);
  std::wstring row(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
  SendMessageW(d.hwndItem, LB_GETTEXT, d.itemID, reinterpret_cast<LPARAM>(&row[0]));
  row.resize(row.size() - 1);
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const std::vector<Column>& columns = ColumnsOf(d.CtlID);
  size_t start = 0;
  for (size_t i = 0; i < columns.size() && start <= row.size(); ++i) {
    const size_t end = std::min(row.find(L'\t', start), row.size());
    RECT cell = d.rcItem;
    cell.left += kCellIndent + columns[i].x;
    if (i + 1 < columns.size()) cell.right = d.rcItem.left + columns[i + 1].x - kCellIndent;
    DrawTextW(d.hDC, row.c_str() + start, static_cast<int>(end - start), &cell,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    start = end + 1;
  }
  if (d.itemState & ODS_FOCUS) DrawFocusRect(d.hDC, &d.rcItem);
}

void CreateControls() {
  Make(WC_STATICW, L"Updates for this machine", SS_LEFT, kMargin, 10, kListWidth, 16);
  MakeList(kSampleUpdateList, 30, 168, LBS_MULTIPLESEL);
  const int buttons = 30 + 18 + 168 + 10;
  Make(WC_BUTTONW, L"Install", WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, kMargin, buttons, 90, 26, kSampleInstall);
  Make(WC_BUTTONW, L"Cancel", WS_TABSTOP | WS_DISABLED, kMargin + 100, buttons, 90, 26, kSampleCancel);
  Make(PROGRESS_CLASSW, L"", 0, kMargin + 204, buttons + 3, kListWidth - 204, 20, kSampleProgress);
  SendMessageW(Control(kSampleProgress), PBM_SETRANGE32, 0, 100);
  Make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kMargin, buttons + 36, kListWidth, 32, kSampleStatus);
  Make(WC_STATICW, L"Update history", SS_LEFT, kMargin, buttons + 76, kListWidth, 16);
  MakeList(kSampleHistoryList, buttons + 96, kClientHeight - buttons - 96 - 18 - kMargin, LBS_NOSEL);
}

LRESULT CALLBACK SampleWindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      g.window = window;
      CreateControls();
      SetMode(0);          // 1 would add a feedback line after each successful installation
      SetMsgBody(window);  // the library posts 1124 to 1126 here
      return 0;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = RowHeight();
      return TRUE;
    case WM_DRAWITEM:
      DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case KELVO_MSG_DOWNLOAD_PROGRESS:
      SetProgress(static_cast<int>(wparam));
      return 0;
    case KELVO_MSG_DOWNLOAD_FAILED:
      if (!g.cancelRequested && !g.closeRequested) {
        g.problem = g.current + L": the download failed: " + DownloadFailure(static_cast<LONG>(wparam));
        SetStatus(g.problem + L".");
      }
      return 0;
    case KELVO_MSG_FLASH_STEP:
      if (wparam == 4 && lparam == 9999) {
        g.shutdownPending = true;
      } else {
        SetProgress(FlashStepPercent(wparam));
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return 0;
      if (LOWORD(wparam) == kSampleInstall) InstallSelected();
      if (LOWORD(wparam) == kSampleCancel && g.busy) {
        g.cancelRequested = true;
        DownloadAbort();  // DownloadFile returns within a second; UnZip would honour it too
        SetStatus(L"Cancelling...");
      }
      return 0;
    case WM_CLOSE:
      if (g.busy) {  // the window closes once the running call has returned
        g.closeRequested = true;
        DownloadAbort();
        SetStatus(L"Closing once " + g.current + L" has stopped...");
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (g.updates) HeapFree(GetProcessHeap(), 0, g.updates);
      g.updates = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, msg, wparam, lparam);
}

HWND CreateSampleWindow(HINSTANCE instance) {
  WNDCLASSW cls = {};
  cls.lpfnWndProc = SampleWindowProc;
  cls.hInstance = instance;
  cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = KELVO_SAMPLE_CLASS;
  if (!RegisterClassW(&cls)) return nullptr;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&frame, style, FALSE);
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  return CreateWindowExW(0, KELVO_SAMPLE_CLASS, KELVO_SAMPLE_TITLE, style, work.left + (work.right - work.left - w) / 2,
                         work.top + (work.bottom - work.top - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    MessageBoxW(nullptr,
                L"Usage: KelvoSample.exe CATALOGUE PRODUCT\n\nCATALOGUE: the enciphered update catalogue\n"
                L"PRODUCT: the product it is written for",
                KELVO_SAMPLE_TITLE, MB_OK | MB_ICONINFORMATION);
    return 2;
  }
  g.catalogue = argv[1];
  g.product = argv[2];
  LocalFree(argv);

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  g_font = CreateFontIndirectW(&metrics.lfMessageFont);
  HWND window = CreateSampleWindow(instance);
  if (!window) return 3;
  ShowWindow(window, show);
  SetStatus(L"Looking for updates...");
  UpdateWindow(window);
  FillUpdateList();
  FillHistoryList();
  SetStatus(ListSummary());
  EnableWindow(Control(kSampleInstall), TRUE);

  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window, &msg)) continue;  // Tab, Enter and the arrow keys between the controls
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(g_font);
  return static_cast<int>(msg.wParam);
}
