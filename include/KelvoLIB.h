/*
 * KelvoLIB.h - the interface of KelvoLIB.dll, the engine of the Kelvo Update client.
 *
 * Valid C and C++ for MSVC and mingw. All functions use the standard Windows calling
 * convention (WINAPI) and are exported under their plain names and fixed ordinals.
 *
 * Records cross the interface as raw memory: their layout is fixed byte for byte and checked
 * at compile time below. Texts are NUL-terminated UTF-16.
 *
 * Handed-out arrays. EnumerateUpdatableItem and EnumerateLogList give the caller a newly
 * allocated array of records. The block is the caller's from then on; the library never
 * touches it again. It comes from the process heap, so the caller may give it back with
 *     HeapFree(GetProcessHeap(), 0, p);
 * or keep it for the life of the process. When there is nothing to hand out, neither the
 * count nor the pointer is written: set both (to 0 and NULL) before the call.
 *
 * Threads. Call the library from one thread, one call at a time. DownloadAbort is the one
 * function meant to be called while another call (DownloadFile, UnZip) runs, from a window
 * procedure that call dispatches or from another thread.
 */
#ifndef KELVOLIB_H
#define KELVOLIB_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item type codes: CUpdateItem.m_bType, CLogItem.bType. */
enum { ITEMTYPE_NONE = 0, ITEMTYPE_BIOS = 1, ITEMTYPE_DRIVER = 2, ITEMTYPE_AP = 3, ITEMTYPE_HOTFIX = 4 };

/* Window messages posted to the window given to SetMsgBody. */
#define KELVO_MSG_DOWNLOAD_PROGRESS 1124 /* wParam: percent 0..100, lParam: 0 */
#define KELVO_MSG_DOWNLOAD_FAILED 1125   /* wParam: the failure state code, lParam: 0 */
#define KELVO_MSG_FLASH_STEP 1126        /* wParam: the flash tool's code; 4 with lParam 9999: shut down */

/* Download state codes: DownloadFile's result and the 1125 message's wParam. */
#define KELVO_DL_CREATED 0
#define KELVO_DL_STARTED 1
#define KELVO_DL_CONNECTED 2
#define KELVO_DL_ACCEPTED 3
#define KELVO_DL_RECEIVING 4
#define KELVO_DL_COMPLETED 5
#define KELVO_DL_BAD_URL ((long)0x80000001)
#define KELVO_DL_NO_THREAD ((long)0x80000002)
#define KELVO_DL_NO_SESSION ((long)0x80000003)
#define KELVO_DL_NO_CONNECTION ((long)0x80000004)
#define KELVO_DL_NO_CALLBACK ((long)0x80000005)
#define KELVO_DL_REQUEST_FAILED ((long)0x80000006)
#define KELVO_DL_BAD_STATUS ((long)0x80000007)
#define KELVO_DL_ABORTED_OR_INCOMPLETE ((long)0x80000008)
#define KELVO_DL_READ_FAILED ((long)0x80000009)
#define KELVO_DL_FILE_OPEN_FAILED ((long)0x80000010)
#define KELVO_DL_FILE_WRITE_FAILED ((long)0x80000011)

/* One hardware id with a driver version and date; 1284 bytes. */
typedef struct CHWInfo {
  WCHAR m_szHWID[512];   /* catalogue: one id; inventory: the device's id multi-string */
  WCHAR m_szVersion[100]; /* driver version, dotted numbers */
  WCHAR m_szDate[30];     /* driver date, month/day/year */
} CHWInfo;

/* One catalogue entry; 169132 bytes. */
typedef struct CUpdateItem {
  BYTE m_bType;
  WCHAR m_szTitle[100];
  WCHAR m_szFriendlyTitle[100];
  WCHAR m_szVersion[100];
  WCHAR m_szDescription[512];
  WCHAR m_szPath[512];     /* the package's source ("zip-path") */
  WCHAR m_szDestPath[512]; /* the package's local path ("path") */
  WCHAR m_szInstalledVersion[100];
  WCHAR m_szExe[100];
  WCHAR m_szUninstall[100];
  WCHAR m_szPrepatch[100];
  WCHAR m_szPostpatch[100];
  DWORD m_dwSize;
  INT32 m_nIndex;
  INT32 m_nDependence[20];
  INT32 m_blNeedReboot;
  INT32 m_blDowngradable;
  INT32 m_blForceUpdate;
  INT32 m_ahWInfoCount; /* used entries of m_aHWInfo, 0..128 */
  CHWInfo m_aHWInfo[128];
} CUpdateItem;

/* One installed application; 200 bytes. */
typedef struct CInstalledAP {
  WCHAR m_szDisplayName[100];
} CInstalledAP;

/* One installed update item or hotfix; 400 bytes. */
typedef struct CInstalledItem {
  WCHAR m_szTitle[100];
  WCHAR m_szVersion[100];
} CInstalledItem;

/* One update-history record; 1306 bytes. */
typedef struct CLogItem {
  BYTE bType;
  BYTE bStatus; /* 1: the installation succeeded */
  WCHAR szDate[20]; /* local date, yyyy/mm/dd */
  WCHAR szTime[20]; /* local time, hh:mm:ss */
  WCHAR m_szTitle[100];
  WCHAR m_szDescription[512];
} CLogItem;

/* The layout is part of the interface: fail the build wherever it comes out otherwise. */
#define KELVO_LAYOUT_CHECK(name, cond) typedef char kelvo_layout_check_##name[(cond) ? 1 : -1]
#ifndef offsetof
#include <stddef.h>
#endif
KELVO_LAYOUT_CHECK(hwinfo_size, sizeof(CHWInfo) == 1284);
KELVO_LAYOUT_CHECK(hwinfo_version, offsetof(CHWInfo, m_szVersion) == 1024);
KELVO_LAYOUT_CHECK(hwinfo_date, offsetof(CHWInfo, m_szDate) == 1224);
KELVO_LAYOUT_CHECK(update_size, sizeof(CUpdateItem) == 169132);
KELVO_LAYOUT_CHECK(update_title, offsetof(CUpdateItem, m_szTitle) == 2);
KELVO_LAYOUT_CHECK(update_friendly, offsetof(CUpdateItem, m_szFriendlyTitle) == 202);
KELVO_LAYOUT_CHECK(update_version, offsetof(CUpdateItem, m_szVersion) == 402);
KELVO_LAYOUT_CHECK(update_description, offsetof(CUpdateItem, m_szDescription) == 602);
KELVO_LAYOUT_CHECK(update_path, offsetof(CUpdateItem, m_szPath) == 1626);
KELVO_LAYOUT_CHECK(update_destpath, offsetof(CUpdateItem, m_szDestPath) == 2650);
KELVO_LAYOUT_CHECK(update_installed, offsetof(CUpdateItem, m_szInstalledVersion) == 3674);
KELVO_LAYOUT_CHECK(update_exe, offsetof(CUpdateItem, m_szExe) == 3874);
KELVO_LAYOUT_CHECK(update_uninstall, offsetof(CUpdateItem, m_szUninstall) == 4074);
KELVO_LAYOUT_CHECK(update_prepatch, offsetof(CUpdateItem, m_szPrepatch) == 4274);
KELVO_LAYOUT_CHECK(update_postpatch, offsetof(CUpdateItem, m_szPostpatch) == 4474);
KELVO_LAYOUT_CHECK(update_size_field, offsetof(CUpdateItem, m_dwSize) == 4676);
KELVO_LAYOUT_CHECK(update_index, offsetof(CUpdateItem, m_nIndex) == 4680);
KELVO_LAYOUT_CHECK(update_dependence, offsetof(CUpdateItem, m_nDependence) == 4684);
KELVO_LAYOUT_CHECK(update_reboot, offsetof(CUpdateItem, m_blNeedReboot) == 4764);
KELVO_LAYOUT_CHECK(update_downgradable, offsetof(CUpdateItem, m_blDowngradable) == 4768);
KELVO_LAYOUT_CHECK(update_force, offsetof(CUpdateItem, m_blForceUpdate) == 4772);
KELVO_LAYOUT_CHECK(update_hwcount, offsetof(CUpdateItem, m_ahWInfoCount) == 4776);
KELVO_LAYOUT_CHECK(update_hwinfo, offsetof(CUpdateItem, m_aHWInfo) == 4780);
KELVO_LAYOUT_CHECK(installed_ap_size, sizeof(CInstalledAP) == 200);
KELVO_LAYOUT_CHECK(installed_item_size, sizeof(CInstalledItem) == 400);
KELVO_LAYOUT_CHECK(installed_item_version, offsetof(CInstalledItem, m_szVersion) == 200);
KELVO_LAYOUT_CHECK(log_size, sizeof(CLogItem) == 1306);
KELVO_LAYOUT_CHECK(log_date, offsetof(CLogItem, szDate) == 2);
KELVO_LAYOUT_CHECK(log_time, offsetof(CLogItem, szTime) == 42);
KELVO_LAYOUT_CHECK(log_title, offsetof(CLogItem, m_szTitle) == 82);
KELVO_LAYOUT_CHECK(log_description, offsetof(CLogItem, m_szDescription) == 282);
#undef KELVO_LAYOUT_CHECK

#ifdef KELVO_BUILDING_LIBRARY
#define KELVOAPI
#else
#define KELVOAPI __declspec(dllimport)
#endif

/* Library frame. */
KELVOAPI void WINAPI SetMode(DWORD m);      /* ordinal 13: the option word; 1 turns feedback files on */
KELVOAPI void WINAPI SetMsgBody(HWND body); /* ordinal 8: the window that receives 1124..1126 */

/* Machine identity, read from the firmware's SMBIOS tables on the first call and kept. The
 * texts belong to the library: do not free them; a pointer stays valid until that text next
 * changes (the model name through SetApUsingModelName). Firmware texts hold at most 59
 * characters. */
KELVOAPI LPCWSTR WINAPI GetModelName(void);           /* ordinal 6: system product name */
KELVOAPI LPCWSTR WINAPI GetProductName(void);         /* ordinal 7: baseboard product name */
KELVOAPI LPCWSTR WINAPI GetType1FamilyName(void);     /* ordinal 19: system family */
KELVOAPI LPCSTR WINAPI GetType1FamilyNameChar(void);  /* ordinal 20: the family as the firmware stores it */
KELVOAPI void WINAPI SetApUsingModelName(LPCWSTR mn); /* ordinal 14: replaces the model name; NULL empties it */
/* Installed software. EnumerateInstalledAP rebuilds the library's list of installed
 * applications (the uninstall list's display names, then the suite's applications); it writes
 * neither out-parameter, and null is accepted for both. Always 1. */
KELVOAPI int WINAPI EnumerateInstalledAP(CInstalledAP** pAP, int* count); /* ordinal 2 */
/* EnumerateInstalledItem rebuilds the library's list of installed items: each installed
 * application with its version, the items of the maker's installed-item list (imported once per
 * machine and model from the system's drivers folder, or downloaded from the patch server when
 * only a request mark lies there; the imported versions are recorded in the uninstall list),
 * and the product's own entry. It writes neither out-parameter, and null is accepted for both.
 * Always 1. Expects EnumerateInstalledAP to have run; EnumerateUpdatableItem calls both. */
KELVOAPI int WINAPI EnumerateInstalledItem(CInstalledItem** pItem, int* count); /* ordinal 3 */

/* Update catalogue. ParsingUpdateItem deciphers the catalogue File, checks that it belongs to
 * Product and appends its entries for the running Windows version to the library's list, which
 * EnumerateUpdatableItem reduces and hands out; it writes neither out-parameter. */
KELVOAPI void WINAPI ParsingUpdateItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** pUpItem,
                                       int* count); /* ordinal 4 */
/* EnumerateUpdatableItem answers which updates this machine needs. It reads the machine
 * identity, parses the catalogue File for Product (as ParsingUpdateItem), takes the inventory
 * of devices, installed applications, items and hotfixes, and removes every entry that does
 * not apply: drivers without a present device, applications that are not installed, all but
 * one entry per title (the greater version by text order, the earlier on equal versions), and
 * entries not newer than what is installed (drivers by version or date, firmware, hotfixes and
 * applications by their version text; downgradable entries are kept). It then hands out the
 * remaining entries, each with m_szInstalledVersion set to the version found installed, as a
 * new process-heap array: *count records at *pUpItem (see "Handed-out arrays" above; nothing is
 * written when no update applies or count is NULL). The library keeps its entries between
 * calls, so a catalogue parsed again yields each title once. */
KELVOAPI void WINAPI EnumerateUpdatableItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** pUpItem,
                                            int* count); /* ordinal 5 */
/* Transfer. DownloadFile fetches URLToDownload into FileToDownloadInto (an existing file is
 * continued where the server allows it, else downloaded afresh) over HTTPS, whatever the
 * URL's scheme, and returns when the download has ended: KELVO_DL_COMPLETED or a negative
 * KELVO_DL_ code. Meanwhile it dispatches the calling thread's messages; with blShowProgress
 * non-zero it posts KELVO_MSG_DOWNLOAD_PROGRESS while running (the last one of a success
 * carries 100) and one KELVO_MSG_DOWNLOAD_FAILED on failure. DownloadAbort stops the running
 * download (from a window procedure or another thread); a request made while none runs is
 * dropped by the next DownloadFile, but UnZip sees it until then. */
KELVOAPI LONG WINAPI DownloadFile(LPCWSTR URLToDownload, LPCWSTR FileToDownloadInto, int blShowProgress); /* ordinal 1 */
KELVOAPI void WINAPI DownloadAbort(void); /* ordinal 11 */

/* Protected files. */
KELVOAPI void WINAPI DecryptToXml(LPCWSTR fbkFile);                       /* ordinal 15 */
KELVOAPI void WINAPI DecryptToEncryptIdx(LPCWSTR ideFile, LPCWSTR idxFile); /* ordinal 21 */
/* Ordinal 18: adds the line of the installed package lpszItemPath to the encrypted feedback
 * file <model>.fbk beside the program. 1 when the line reached the file; 0, with the file as
 * it was, on any failure. */
KELVOAPI int WINAPI WriteFeedbackFile(LPCWSTR lpszItemPath);

/* Update history (log.xml beside the host program). Hands out the records, oldest first, when
 * log.xml holds any; when the file does not parse, the records of the last good listing. */
KELVOAPI void WINAPI EnumerateLogList(CLogItem** pLogItem, int* count); /* ordinal 12 */

#ifdef __cplusplus
}
#endif

#endif /* KELVOLIB_H */
