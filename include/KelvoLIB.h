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
 *
 * Failures. No exception and no C++ error leaves a function: a call that runs out of memory
 * or meets an internal error writes one debug line and returns its failure result. Inputs
 * past the limits noted below are refused before they are read.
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
 * EnumerateUpdatableItem reduces and hands out; it writes neither out-parameter. When
 * KelvoLIB.ini sets CatalogueKey, File is read only when File.sig beside it holds the
 * publisher's signature of it; otherwise nothing is appended (a debug line says why). Limits: a
 * catalogue file of more than 64 MB, or one nesting elements deeper than 256 levels, is
 * refused with debug lines and adds nothing. */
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
/* Transfer. DownloadFile fetches URLToDownload into FileToDownloadInto over HTTPS, whatever the
 * URL's scheme, following at most 10 redirects (each over HTTPS), and returns when the download
 * has ended: KELVO_DL_COMPLETED or a negative KELVO_DL_ code. A download that ended early keeps
 * its part, with a side file FileToDownloadInto".kelvo-resume", and the next call with the same
 * URL and file asks the server only for the rest; the side file goes once the file is complete.
 * Meanwhile it dispatches the calling thread's messages; with blShowProgress
 * non-zero it posts KELVO_MSG_DOWNLOAD_PROGRESS while running (the last one of a success
 * carries 100) and one KELVO_MSG_DOWNLOAD_FAILED on failure. DownloadAbort stops the running
 * download (from a window procedure or another thread) within a second; a request made while
 * none runs is dropped by the next DownloadFile, but UnZip sees it until then. */
KELVOAPI LONG WINAPI DownloadFile(LPCWSTR URLToDownload, LPCWSTR FileToDownloadInto, int blShowProgress); /* ordinal 1 */
KELVOAPI void WINAPI DownloadAbort(void); /* ordinal 11 */

/* Installation. UpdateFile installs one item (a record of an array that EnumerateUpdatableItem
 * handed out) from its package, unpacked beforehand into Temp\<m_nIndex> beside the host
 * program, which also becomes the environment variable CURDIR:
 *  - the product's own new version (title equal to the product's, any case): starts
 *    setup.exe -s from the package and returns at once, without a history entry;
 *  - firmware (ITEMTYPE_BIOS): hands the image m_szExe to Varnik Update\FlashStep.exe beside
 *    the host program, four runs, each posting KELVO_MSG_FLASH_STEP; the thread is blocked
 *    meanwhile, so the messages arrive once the call has returned;
 *  - anything else: runs m_szPrepatch, m_szUninstall, m_szExe and m_szPostpatch in turn (empty
 *    optional ones are passed over), each waited for while the calling thread's messages are
 *    dispatched. A command's environment variables are expanded; "%%" separates the program
 *    from its parameters. A hotfix's version is recorded under HKLM\SOFTWARE\Varnik\Hotfix.
 * After each started program the thread pauses SettleDelayMs (KelvoLIB.ini, 10000 when absent).
 * The result is 1 when every step could be started and has ended (exit codes are not read),
 * 0 when one could not; the history (EnumerateLogList) records either, and with the option word
 * 1 a success adds the item's m_szPath to the feedback file.
 * UpdateFileNoWait only starts m_szExe in the folder of m_szDestPath and returns: 1 started,
 * 0 not; history and feedback (in the SystemDrive folder) as above. */
KELVOAPI int WINAPI UpdateFile(CUpdateItem* pActiveItem);       /* ordinal 10 */
KELVOAPI int WINAPI UpdateFileNoWait(CUpdateItem* pActiveItem); /* ordinal 17 */
/* Ordinal 16: 1 when the flash tool's BIOSInfo.ini ([File Information] SystemFlag) asks the
 * firmware update to end in a shutdown (bit 0x04), else 0; read anew on every call. */
KELVOAPI DWORD WINAPI GetBiosUpdateShutdownMode(void);
/* Installation. UnZip unpacks the ZIP archive szTarget into the folder that holds it,
 * recreating the archive's folders; existing files of a member's name are replaced, and each
 * file gets the member's stored date and time. Members are stored or deflated; names are read
 * as UTF-8 when the archive flags them so, else in the ANSI code page. A member is skipped,
 * with a debug line, when its name is longer than 1023 bytes, starts at a root, holds a ":" or
 * a ".." segment, or names a device: nothing is written outside the archive's folder.
 * Returns 1 when the walk over the members ended, also when an abort request (DownloadAbort,
 * from another thread or left over from before the call) stopped it after a chunk of 16384
 * bytes or after a member; 0 when the archive cannot be opened or has no member, a member's
 * method is unsupported, its data is damaged, or an output file cannot be written. Files
 * written before a stop stay on disk. */
KELVOAPI int WINAPI UnZip(LPCWSTR szTarget); /* ordinal 9 */

/* Protected files. Paths are opened by their own wide names, and only files on disk: a device
 * name (COM1, NUL, ...) is refused with a debug line. A plain copy replaces its destination only
 * once it is whole, so a failure leaves the destination as it was; source and destination may
 * be one file. */
KELVOAPI void WINAPI DecryptToXml(LPCWSTR fbkFile);                       /* ordinal 15 */
KELVOAPI void WINAPI DecryptToEncryptIdx(LPCWSTR ideFile, LPCWSTR idxFile); /* ordinal 21 */
/* Ordinal 18: adds the line of the installed package lpszItemPath to the encrypted feedback
 * file <model>.fbk beside the program. 1 when the line reached the file; 0, with the file as
 * it was, on any failure. Writers in several processes take turns (each waits up to 30 s for
 * the others). Limit: a feedback file of more than 64 MB gets no more lines. */
KELVOAPI int WINAPI WriteFeedbackFile(LPCWSTR lpszItemPath);

/* Update history (log.xml beside the host program). Hands out the records, oldest first, when
 * log.xml holds any; of a file cut by an interrupted append, every complete record; when the
 * file does not parse otherwise, the records of the last good listing. Limits: a log.xml of
 * more than 128 MB, or one nesting elements deeper than 256 levels, is not read (debug lines;
 * the last good listing again). */
KELVOAPI void WINAPI EnumerateLogList(CLogItem** pLogItem, int* count); /* ordinal 12 */

#ifdef __cplusplus
}
#endif

#endif /* KELVOLIB_H */
