/*
 * KelvoLIB.h - the interface of KelvoLIB.dll, the engine of the Kelvo Update client.
 *
 * Valid C and C++ for MSVC and mingw. KelvoLIB.dll is a 32-bit DLL: build your front end
 * for x86. Link KelvoLIB.lib (MSVC) or libKelvoLIB.dll.a (mingw), or load the DLL with
 * LoadLibraryW and look the functions up by name or by the ordinal given with each one.
 *
 * Contents
 *   Conventions   calling convention, texts, threads, COM, ownership, failures, diagnostics
 *   KelvoLIB.ini  the deployment settings, every key
 *   Limits        what the library refuses to read, and what it cuts
 *   Codes         item types, window messages, download state codes
 *   Records       the five records, laid out byte for byte
 *   Functions     by subsystem: frame, identity, installed software, catalogue, transfer,
 *                 installation, history, protected files
 *
 * ---------------------------------------------------------------------------------------
 * Conventions
 * ---------------------------------------------------------------------------------------
 * Calls. Every function uses the standard Windows calling convention (WINAPI) and is
 * exported under its plain name (DownloadFile, not _DownloadFile@12) and a fixed ordinal.
 * There is no initialisation or shutdown call: the library starts empty when it is loaded
 * and keeps its lists, texts, option word and message window until it is unloaded; it reads
 * KelvoLIB.ini anew on every use. Functions may be called in any order.
 *
 * Threads. Call the library from one thread (normally your user-interface thread), one call
 * at a time; its state is not locked. DownloadAbort is the one function meant to be called
 * while another call runs: from a window procedure that DownloadFile dispatches, or from any
 * other thread, to stop DownloadFile or UnZip. Two calls keep your thread's messages flowing
 * while they wait: DownloadFile (for the download) and UpdateFile (while an installer runs).
 * Your window procedures then run inside the call; from there, call nothing of the library
 * but DownloadAbort. The library creates one thread of its own, the worker of a running
 * DownloadFile.
 *
 * COM. The library never initialises COM and needs none.
 *
 * Texts are NUL-terminated UTF-16 (GetType1FamilyNameChar excepted: the firmware's 8-bit
 * text). A text the library returns belongs to the library: do not free or change it; it
 * stays valid until the library next changes it (GetModelName's text until
 * SetApUsingModelName, the others for the life of the library). Texts copied into the
 * fixed-size fields of a record are cut to the field less two units: a 100-unit field keeps
 * at most 98 characters, a 512-unit field 510.
 *
 * Handed-out arrays. EnumerateUpdatableItem and EnumerateLogList give the caller a newly
 * allocated array of records. The block is the caller's from then on: the library keeps no
 * reference to it and never reads, changes or frees it, and later calls do not touch it. It
 * comes from the process heap, so give it back with
 *     HeapFree(GetProcessHeap(), 0, p);
 * or keep it for the life of the process. Step through it by the record size
 * (sizeof(CUpdateItem) = 169132, sizeof(CLogItem) = 1306). When there is nothing to hand
 * out, or count is NULL, neither the count nor the pointer is written: set both (to 0 and
 * NULL) before the call. A caller that passes a count must pass a valid pointer address too.
 * Pointers of other functions' out-parameters (EnumerateInstalledAP, EnumerateInstalledItem,
 * ParsingUpdateItem) are never written; NULL is accepted for them.
 *
 * Failures. Results are integers: 1 or 0 for most functions, a state code for downloads,
 * nothing for the void functions. No exception and no C++ error leaves a function: a call
 * that runs out of memory or meets an internal error writes one debug line
 * ("<function>: out of memory", "<function>: stopped by an internal error") and returns its
 * failure result. No call shows a window of its own; the only ones that can appear are the
 * system's credentials dialog, when a server asks DownloadFile for a login, and, where
 * Windows lacks GetSystemFirmwareTable, a message box when the firmware tables cannot be
 * found.
 *
 * Diagnostics. Every problem is told in one or more lines of the debugger output
 * (OutputDebugStringW, at most 2047 characters a line): watch it with a debugger or
 * DebugView. The lines never show a password, nor the user name or password of an address.
 *
 * ---------------------------------------------------------------------------------------
 * KelvoLIB.ini
 * ---------------------------------------------------------------------------------------
 * What differs between deployments lives in KelvoLIB.ini in the folder of KelvoLIB.dll
 * itself (not necessarily your program's), section [Deployment]. The file is read on every
 * use; a key that is missing or empty is not set; a value is the text to the end of its
 * line (at most 1023 characters), unquoted. The library has no built-in values for the
 * first two keys.
 *   FilePassword   the password every protected file is enciphered with (the catalogue, the
 *                  plain copies made from it, the feedback files); at most 29 bytes in the
 *                  ANSI code page. Not set: no protected file is read or written, and one
 *                  debug line names the missing key (never a value).
 *   KeyContainer   the name of the CryptoAPI key container the cipher key is derived in; at
 *                  most 29 ANSI bytes. Not set: as for FilePassword.
 *   PatchServer    the base address of the patch server, such as https://updates.example
 *                  or https://updates.example:8443. The library itself fetches only the
 *                  maker's installed-item list from it, adding the path
 *                  /pub/Varnik/Patchline/Patch/. Not set: that download fails with
 *                  KELVO_DL_BAD_URL.
 *   SettleDelayMs  the pause after each program UpdateFile or UpdateFileNoWait starts, in
 *                  milliseconds; not set or not a whole number: 10000.
 *   CatalogueKey   the catalogue publisher's public key: the base64 of its DER
 *                  SubjectPublicKeyInfo on one line (the body of a PEM "PUBLIC KEY"), RSA
 *                  of 2048 to 4096 bits. Set: a catalogue is read only when NAME.sig
 *                  beside it holds the publisher's signature of it, and a package download
 *                  must match the SHA-256 its catalogue entry carries (see
 *                  ParsingUpdateItem and DownloadFile). Not set: nothing is checked.
 *
 * ---------------------------------------------------------------------------------------
 * Limits
 * ---------------------------------------------------------------------------------------
 * Inputs are outside data; a damaged or hostile file never takes down your process. Past
 * these limits the library refuses the input with a debug line before reading it, and the
 * call gives its usual failure outcome:
 *   a catalogue file (ParsingUpdateItem, EnumerateUpdatableItem)   64 MB: nothing appended
 *   log.xml (EnumerateLogList)             128 MB: the records of the last good listing
 *   a feedback file (WriteFeedbackFile)    64 MB: no more lines, 0
 *   element nesting of any XML document    256 levels: refused as a document that does not
 *                                          parse ("XML Parsing Error" lines)
 *   a catalogue signature file (NAME.sig)  16 KB: the catalogue is not read
 *   a ZIP member's name (UnZip)            1023 bytes: the member is skipped
 *   a command once expanded (UpdateFile)   1023 characters: not run, the install fails
 *   a firmware image's short path          242 ANSI bytes: refused, the install fails
 *   redirects of a download                10: the download fails with KELVO_DL_BAD_STATUS
 * What the library cuts rather than refuses: record fields as said under Texts; firmware
 * texts at 59 characters; at most 128 hardware entries and 20 dependences an entry.
 * Memory stays in proportion to the work: a history listing holds about one and a half
 * times log.xml at its peak, and what a call leaves behind is its list of records.
 */
#ifndef KELVOLIB_H
#define KELVOLIB_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------
 * Codes
 * --------------------------------------------------------------------------------------- */

/* Item type codes: CUpdateItem.m_bType, CLogItem.bType. The catalogue's <type> words are
 * "BIOS", "driver", "AP" and "Hotfix" (any case); any other word, or none, is ITEMTYPE_NONE. */
enum { ITEMTYPE_NONE = 0, ITEMTYPE_BIOS = 1, ITEMTYPE_DRIVER = 2, ITEMTYPE_AP = 3, ITEMTYPE_HOTFIX = 4 };

/* Window messages, posted (never sent) to the window given to SetMsgBody; without one, to
 * the calling thread's queue, where DownloadFile's own loop removes them. The library posts
 * no other message.
 *   KELVO_MSG_DOWNLOAD_PROGRESS  wParam: percent of the whole file, 0 to 100; lParam: 0.
 *                                DownloadFile with blShowProgress, while the download runs
 *                                (on each change of the percent, otherwise about every 50
 *                                ms); the last one of a success carries 100.
 *   KELVO_MSG_DOWNLOAD_FAILED    wParam: the negative KELVO_DL_ code as a 32-bit value;
 *                                lParam: 0. DownloadFile with blShowProgress, once, when the
 *                                download failed.
 *   KELVO_MSG_FLASH_STEP         wParam: the code of the flash tool's run that has ended
 *                                (1 file information, 2 ROM information, 5 blocks, 4 the
 *                                flash itself); lParam: 0. UpdateFile of firmware, after
 *                                each run. After the flash, when the tool's BIOSInfo.ini says
 *                                the update ends in a shutdown, one more with wParam 4 and
 *                                lParam 9999. The thread is blocked meanwhile, so a window of
 *                                the calling thread receives them after UpdateFile returned. */
#define KELVO_MSG_DOWNLOAD_PROGRESS 1124 /* WM_USER + 100 */
#define KELVO_MSG_DOWNLOAD_FAILED 1125   /* WM_USER + 101 */
#define KELVO_MSG_FLASH_STEP 1126        /* WM_USER + 102 */

/* Download state codes. DownloadFile returns KELVO_DL_COMPLETED or one of the negative
 * codes; 0 to 4 are the states a running download passes through. "The file" is
 * FileToDownloadInto. A failure before any byte arrived leaves a file that existed as it
 * was and removes a file the call created. */
#define KELVO_DL_CREATED 0   /* the download is set up */
#define KELVO_DL_STARTED 1   /* its worker runs and connects */
#define KELVO_DL_CONNECTED 2 /* connected to the server */
#define KELVO_DL_ACCEPTED 3  /* the server answered with the file */
#define KELVO_DL_RECEIVING 4 /* the body arrives */
#define KELVO_DL_COMPLETED 5 /* the file is complete (and matches its catalogue entry's digest) */
/* The address cannot be read as a URL, or PatchServer is not set for the library's own
 * download. Nothing was asked; the file is not touched. */
#define KELVO_DL_BAD_URL ((long)0x80000001)
/* The worker thread cannot be created, or the call met an internal error (out of memory). */
#define KELVO_DL_NO_THREAD ((long)0x80000002)
/* WinINet cannot open a session. */
#define KELVO_DL_NO_SESSION ((long)0x80000003)
/* WinINet cannot set up the connection to the server. */
#define KELVO_DL_NO_CONNECTION ((long)0x80000004)
/* WinINet's status callback cannot be installed. */
#define KELVO_DL_NO_CALLBACK ((long)0x80000005)
/* The request could not be sent or got no answer: no server, no TLS, a certificate that is
 * not trusted or not the server's. A debug line gives the WinINet error. */
#define KELVO_DL_REQUEST_FAILED ((long)0x80000006)
/* The server refused: an HTTP status other than the file (404, 403, 503 with its
 * Retry-After in the debug line, ...), a login declined or cancelled, a redirect without a
 * usable Location, more than 10 redirects. The file is as before the call. */
#define KELVO_DL_BAD_STATUS ((long)0x80000007)
/* The download did not complete: DownloadAbort, or the server closed the connection early;
 * the part stays, with its side file FILE.kelvo-resume, and the next call with the same URL
 * and file asks only for the rest. Also a body longer than announced or without a length,
 * and a package that does not match its catalogue entry or cannot be verified: then the file
 * is deleted, and for a package the history records a failed attempt. */
#define KELVO_DL_ABORTED_OR_INCOMPLETE ((long)0x80000008)
/* Reading the body failed, or the server sent nothing for 60 seconds. The part stays, as
 * after an abort, for the next call to continue. */
#define KELVO_DL_READ_FAILED ((long)0x80000009)
/* The file cannot be opened for writing: an empty path, a folder that does not exist, no
 * access, a file in use, or a name that is a device (NUL, COM1, ...). Nothing was asked. */
#define KELVO_DL_FILE_OPEN_FAILED ((long)0x80000010)
/* Writing the file failed (a full disk); the file is deleted. */
#define KELVO_DL_FILE_WRITE_FAILED ((long)0x80000011)

/* ---------------------------------------------------------------------------------------
 * Records
 * ---------------------------------------------------------------------------------------
 * Plain structures copied as raw memory, in the natural alignment of 32-bit Windows (no
 * packing directive); their layout is checked at compile time below. Text fields are
 * NUL-terminated UTF-16 with the capacity given, terminator included. */

/* One hardware id with a driver version and date; 1284 bytes. */
typedef struct CHWInfo {
  WCHAR m_szHWID[512];    /* catalogue: one id, parts joined by "&"; inventory: the device's ids */
  WCHAR m_szVersion[100]; /* driver version, dotted numbers */
  WCHAR m_szDate[30];     /* driver date, month/day/year such as 07/04/2016 */
} CHWInfo;

/* One catalogue entry, as EnumerateUpdatableItem hands it out and UpdateFile takes it back;
 * 169132 bytes. Unused texts are empty, unused numbers and hardware entries zero. */
typedef struct CUpdateItem {
  BYTE m_bType;                    /* ITEMTYPE_ code */
  WCHAR m_szTitle[100];            /* the key by which entries and installed items match */
  WCHAR m_szFriendlyTitle[100];    /* the title to show, from the entry's English description */
  WCHAR m_szVersion[100];          /* the update's version */
  WCHAR m_szDescription[512];      /* the text to show */
  WCHAR m_szPath[512];             /* the package's source ("zip-path"), a path on the patch server */
  WCHAR m_szDestPath[512];         /* the package's local path ("path"); UpdateFileNoWait's folder */
  WCHAR m_szInstalledVersion[100]; /* the version found installed; empty when none was */
  WCHAR m_szExe[100];              /* installer command; for firmware, the image file's name */
  WCHAR m_szUninstall[100];        /* command run before the installer; may be empty */
  WCHAR m_szPrepatch[100];         /* command run first; may be empty */
  WCHAR m_szPostpatch[100];        /* command run last; may be empty */
  DWORD m_dwSize;                  /* package size in bytes, as the catalogue states it */
  INT32 m_nIndex;                  /* the entry's number; names its package folder Temp\<m_nIndex> */
  INT32 m_nDependence[20];         /* numbers of the entries this one needs; unused slots 0 */
  INT32 m_blNeedReboot;            /* 1: the update needs a restart */
  INT32 m_blDowngradable;          /* 1: offered whatever version is installed */
  INT32 m_blForceUpdate;           /* 1: the catalogue marks the update as forced */
  INT32 m_ahWInfoCount;            /* used entries of m_aHWInfo, 0 to 128 */
  CHWInfo m_aHWInfo[128];          /* the hardware ids a driver applies to */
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

/* One update-history record, as EnumerateLogList hands it out; 1306 bytes. */
typedef struct CLogItem {
  BYTE bType;                    /* ITEMTYPE_ code of the item */
  BYTE bStatus;                  /* 1: the installation succeeded; 0: it failed */
  WCHAR szDate[20];              /* local date, yyyy/mm/dd */
  WCHAR szTime[20];              /* local time, hh:mm:ss */
  WCHAR m_szTitle[100];          /* the item's friendly title */
  WCHAR m_szDescription[512];    /* the item's description */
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

/* ---------------------------------------------------------------------------------------
 * Frame
 * --------------------------------------------------------------------------------------- */

/* SetMode, ordinal 13. Sets the option word. With 1, each successful UpdateFile adds the
 * item's m_szPath to the feedback file beside the program, each successful UpdateFileNoWait
 * to the one in the SystemDrive folder, and the product's self-update records "Mode" = 1.
 * Any other value, 0 included (the value at load), does none of this. A catalogue whose
 * <product> carries a second attribute opt="N" replaces the word with N when it is parsed. */
KELVOAPI void WINAPI SetMode(DWORD m);
/* SetMsgBody, ordinal 8. Names the window that receives the posted messages (see Codes); a
 * later call replaces it; NULL sends them to the calling thread's queue. The handle is not
 * checked and the library never waits for the window. It also owns the credentials dialog
 * of a download. */
KELVOAPI void WINAPI SetMsgBody(HWND body);

/* ---------------------------------------------------------------------------------------
 * Machine identity
 * ---------------------------------------------------------------------------------------
 * Read from the firmware's SMBIOS tables on the first call of any getter (or of
 * EnumerateUpdatableItem, or WriteFeedbackFile without a model name) and kept: from
 * GetSystemFirmwareTable where Windows has it, otherwise from physical memory through the
 * maker's vkio.dll, loaded from the folder of KelvoLIB.dll only. Firmware texts hold at most
 * 59 characters; a text the firmware lacks is empty. The texts are the library's (see
 * Conventions). */

KELVOAPI LPCWSTR WINAPI GetModelName(void);          /* ordinal 6: system product name */
KELVOAPI LPCWSTR WINAPI GetProductName(void);        /* ordinal 7: baseboard product name */
KELVOAPI LPCWSTR WINAPI GetType1FamilyName(void);    /* ordinal 19: system family */
KELVOAPI LPCSTR WINAPI GetType1FamilyNameChar(void); /* ordinal 20: the family as the firmware's 8-bit text */
/* SetApUsingModelName, ordinal 14. Replaces the model name (NULL empties it), which names the
 * installed-item marker and the feedback file. Call it after the first getter: the first
 * reading of the firmware replaces a name set before it. The pointer GetModelName returned
 * before is no longer valid. */
KELVOAPI void WINAPI SetApUsingModelName(LPCWSTR mn);

/* ---------------------------------------------------------------------------------------
 * Installed software
 * --------------------------------------------------------------------------------------- */

/* EnumerateInstalledAP, ordinal 2. Rebuilds the library's list of installed applications:
 * the display names under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall (a 32-bit
 * process sees the 32-bit view), then the subkeys of HKLM\SOFTWARE\Varnik\DASHWERK_II. Writes
 * neither out-parameter; NULL is accepted for both. Always 1. EnumerateUpdatableItem calls
 * it itself. */
KELVOAPI int WINAPI EnumerateInstalledAP(CInstalledAP** pAP, int* count);
/* EnumerateInstalledItem, ordinal 3. Rebuilds the library's list of installed items: each
 * installed application with the version the library recorded for it, else its
 * DisplayVersion, else the Version of its AppSetup.ini; then, once per machine and model,
 * the maker's installed-item list from the system's drivers folder (5517_VarnikCorp_*.cab),
 * or, when only a request mark 5517_VarnikCorp_*.mrk lies there, that list downloaded from
 * PatchServer (the imported versions are recorded in the uninstall list; the marker
 * 5517_VarnikCorp_<model>.vpl keeps the import from running again); last the product's own
 * entry. Expects EnumerateInstalledAP to have run. Writes neither out-parameter; NULL is
 * accepted for both. Always 1. EnumerateUpdatableItem calls it itself. */
KELVOAPI int WINAPI EnumerateInstalledItem(CInstalledItem** pItem, int* count);

/* ---------------------------------------------------------------------------------------
 * Update catalogue and applicability
 * --------------------------------------------------------------------------------------- */

/* ParsingUpdateItem, ordinal 4. Deciphers the catalogue File with FilePassword, checks that
 * its <product name="..."> is Product (any case) and appends each entry whose <os> list
 * names the running Windows (Win2K, WinXP, Win2003, WinXP(64), Vista, Win7, Win8, Win8_1,
 * Win10, with "(64)" on 64-bit Windows) to the library's list; the product's own entry is
 * always kept. Writes neither out-parameter; does nothing when File or Product is NULL.
 * With CatalogueKey set, File is read only when File.sig beside it holds the publisher's
 * signature of its bytes; a catalogue that is unsigned, changed, signed by another key, or
 * checked with an unusable key or without the RSA and AES provider (Windows before XP SP3)
 * adds nothing, with one debug line why. A catalogue that cannot be read adds nothing and
 * leaves the option word as it was. The list keeps what earlier calls appended. */
KELVOAPI void WINAPI ParsingUpdateItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** pUpItem, int* count);
/* EnumerateUpdatableItem, ordinal 5: which updates does this machine need? Reads the
 * machine identity, parses File for Product (as ParsingUpdateItem), takes the inventory of
 * present devices, installed applications, items and hotfixes, and removes, in this order:
 * drivers for which no present device's first hardware id holds every "&"-separated part of
 * one of the entry's ids; applications whose title is no installed application (any case;
 * "BiosPilot" stays); all but one entry per title (the greater version by text order, so
 * 1.9 beats 1.10; the earlier one on equal versions); and entries not newer than what is
 * installed: hotfixes and applications whose installed version text is the same or greater
 * (an application without one goes, a hotfix that is not installed stays), firmware whose
 * version is not greater than the firmware's, and drivers unless a matching device has a
 * lower driver version (dotted numbers) or, at the same or higher version, an earlier date.
 * Entries with m_blDowngradable 1 skip the last test. It hands out what remains as a new
 * array of *count records at *pUpItem (see Conventions), each with m_szInstalledVersion set.
 * The library keeps its entries between calls, so a second call with the same catalogue
 * offers each title once, and after an installation no longer offers what was installed
 * (firmware excepted until the machine runs it). */
KELVOAPI void WINAPI EnumerateUpdatableItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** pUpItem, int* count);

/* ---------------------------------------------------------------------------------------
 * Transfer
 * --------------------------------------------------------------------------------------- */

/* DownloadFile, ordinal 1. Fetches URLToDownload into the file FileToDownloadInto, whose
 * folder must exist, and returns when the download has ended: KELVO_DL_COMPLETED or a
 * negative KELVO_DL_ code (see Codes for each, and what the file then holds). Always over
 * HTTPS with the server's certificate checked, whatever the URL's scheme, following at most
 * 10 redirects itself (each over HTTPS); nothing goes to the system's web cache. A file left
 * incomplete by an earlier call with the same URL is continued from where it ended (byte
 * ranges, guarded by the side file FILE.kelvo-resume and the server's ETag or
 * Last-Modified); any other content of the file is replaced. While it waits it dispatches
 * the calling thread's messages; with blShowProgress non-zero it posts
 * KELVO_MSG_DOWNLOAD_PROGRESS and, on failure, one KELVO_MSG_DOWNLOAD_FAILED. When the URL's
 * path is the m_szPath of a parsed catalogue entry that carries a digest, the finished file
 * must match it; with CatalogueKey set an entry without a digest is not fetched at all. A
 * package refused so is deleted, the result is KELVO_DL_ABORTED_OR_INCOMPLETE, and the
 * history records a failed attempt with the entry's friendly title and description. One
 * download at a time; do not start one from a window procedure it dispatches. */
KELVOAPI LONG WINAPI DownloadFile(LPCWSTR URLToDownload, LPCWSTR FileToDownloadInto, int blShowProgress);
/* DownloadAbort, ordinal 11. Any thread, any time. Stops the running DownloadFile, which then
 * returns KELVO_DL_ABORTED_OR_INCOMPLETE (or KELVO_DL_READ_FAILED) within a second, keeping
 * the part; stops a running UnZip after its current chunk. The request stays, also after the
 * call it stopped, until the next DownloadFile drops it: until then every UnZip stops after
 * its first chunk, and returns 1. */
KELVOAPI void WINAPI DownloadAbort(void);

/* ---------------------------------------------------------------------------------------
 * Installation
 * --------------------------------------------------------------------------------------- */

/* UnZip, ordinal 9. Unpacks the ZIP archive szTarget into the folder that holds it (a
 * relative path is taken from the current folder), recreating its folders; a file of a
 * member's name is replaced, and gets the member's stored date and time. Members are stored
 * or deflated, streamed in chunks of 16384 bytes. Names are UTF-8 when the archive flags them
 * so, else in the ANSI code page. A member is skipped, with a debug line, when its name is
 * longer than 1023 bytes, starts with "/" or "\", holds a ":" or a ".." segment, or names a
 * device: nothing is written outside the archive's folder.
 * Returns 1 when the walk over the members ended: all done, or stopped by an abort request
 * (DownloadAbort from another thread, or one left from before the call) after a chunk or a
 * member; tell the two apart yourself if you must. Returns 0 when the archive is missing, no
 * ZIP archive or has no member, a member's method is unsupported or its data damaged, or an
 * output file cannot be written. Files written before a stop stay on disk. It does not
 * dispatch messages: call DownloadAbort from another thread to stop it. */
KELVOAPI int WINAPI UnZip(LPCWSTR szTarget);
/* UpdateFile, ordinal 10. Installs one item, pActiveItem pointing to a record of an array
 * EnumerateUpdatableItem handed out (only that record is read), from its package unpacked
 * beforehand into Temp\<m_nIndex> in the folder of your program's executable, for example
 * C:\Program Files\Kelvo Update\Temp\7. That folder becomes the environment variable CURDIR
 * and every command's working folder. By the item:
 *  - the product's own new version (m_szTitle equal in any case to the product's title:
 *    "Kelvo Update" where HKLM\SOFTWARE\Varnik\DASHWERK_II has the ExeName Dashwerk3.exe,
 *    else "Varnik Update"): starts setup.exe -s from the package and returns at once: 1
 *    started, 0 no setup.exe or not startable; records the installed version and m_szPath
 *    under the product's key; no history entry.
 *  - firmware (ITEMTYPE_BIOS): hands the image m_szExe of the package to the maker's flash
 *    tool "Varnik Update\FlashStep.exe" in your program's folder, four runs (-GetFileInfo,
 *    -GetROMInfo, -GetBlocks, -FlashBIOS with the image's short path), hidden and each waited
 *    for without dispatching, each followed by KELVO_MSG_FLASH_STEP. 1 when the flash run was
 *    started and has ended. A missing image, or one whose short path has no exact ANSI form
 *    of at most 242 bytes, is refused: 0, nothing run.
 *  - anything else: runs m_szPrepatch, m_szUninstall, m_szExe and m_szPostpatch in turn
 *    (empty optional ones passed over), each waited for while your thread's messages are
 *    dispatched (a WM_QUIT that arrives meanwhile is posted again on return). Environment
 *    variables in a command are expanded; "%%" separates the program from its parameters, as
 *    in %CURDIR%\setup.exe%%/quiet; without it the whole text is the program. 1 when every
 *    command was started and has ended (exit codes are not read), 0 at the first that could
 *    not be started, and the later ones are not run.
 * After each started program the thread pauses SettleDelayMs without dispatching. Every
 * attempt but the self-update adds a history record (status 1 or 0, m_bType, the friendly
 * title and description); a success with option word 1 adds m_szPath to the feedback file.
 * A successful hotfix records m_szVersion as "Version" under
 * HKLM\SOFTWARE\Varnik\Hotfix\<m_szTitle>, and a successful application replaces the version
 * the library recorded for it in the uninstall list, so the next EnumerateUpdatableItem no
 * longer offers them. NULL is refused with 0. */
KELVOAPI int WINAPI UpdateFile(CUpdateItem* pActiveItem);
/* UpdateFileNoWait, ordinal 17. Starts only m_szExe (expanded and split as by UpdateFile) in
 * the folder of m_szDestPath, which also becomes CURDIR, and returns without waiting: 1
 * started, 0 not. No self-update or firmware branch, no other command, no hotfix record. It
 * adds the history record, and with option word 1 and success the feedback line in the
 * SystemDrive folder. */
KELVOAPI int WINAPI UpdateFileNoWait(CUpdateItem* pActiveItem);
/* GetBiosUpdateShutdownMode, ordinal 16. 1 when the flash tool's "Varnik Update\BIOSInfo.ini"
 * beside your program has bit 0x04 in [File Information] SystemFlag (the firmware update ends
 * in a shutdown rather than a restart), else 0 (also without the file). Read anew on every
 * call. */
KELVOAPI DWORD WINAPI GetBiosUpdateShutdownMode(void);

/* ---------------------------------------------------------------------------------------
 * Update history
 * --------------------------------------------------------------------------------------- */

/* EnumerateLogList, ordinal 12. Hands out the records of log.xml in the folder of your
 * program's executable, oldest first, as a new array of *count records at *pLogItem (see
 * Conventions), with the local date and time of each. Of a file cut by an interrupted
 * append, every complete record; when log.xml is damaged otherwise or past its limit, the
 * records of the last good listing; without log.xml or records, nothing is written. Only
 * elements inside <logs> are records. log.xml is UTF-16 XML that the library only appends
 * to, one line per attempt; never edit it while the library may write. */
KELVOAPI void WINAPI EnumerateLogList(CLogItem** pLogItem, int* count);

/* ---------------------------------------------------------------------------------------
 * Protected files
 * ---------------------------------------------------------------------------------------
 * The container of the catalogue and the feedback files, enciphered with FilePassword and
 * KeyContainer. Paths are opened by their own wide names, and only files on disk: a device
 * name (COM1, NUL, ...) is refused with a debug line. A plain copy replaces its destination
 * only once it is whole, so a failure leaves the destination as it was; source and
 * destination may be one file. */

/* WriteFeedbackFile, ordinal 18. Adds the line "<zip-path> lpszItemPath </zip-path>" to the
 * encrypted feedback file <model>.fbk in the folder of your program's executable (characters
 * a file name cannot hold become "_", and a device name such as COM1 gets a "_" in front;
 * without a model name the identity is read first). 1 when the line reached the file; 0,
 * with the file as it was, on any failure. Writers in several threads or processes take
 * turns through the lock file <model>.fbk.lock, each waiting up to 30 s for the others. */
KELVOAPI int WINAPI WriteFeedbackFile(LPCWSTR lpszItemPath);
/* DecryptToXml, ordinal 15. Writes the plain form of the feedback file fbkFile (NULL:
 * FbkCheck.fbk beside your program) as FbkCheck.raw in the folder of your program's
 * executable. */
KELVOAPI void WINAPI DecryptToXml(LPCWSTR fbkFile);
/* DecryptToEncryptIdx, ordinal 21. Writes the plain form of the encrypted catalogue ideFile
 * to idxFile; nothing happens when ideFile does not exist or either is NULL. */
KELVOAPI void WINAPI DecryptToEncryptIdx(LPCWSTR ideFile, LPCWSTR idxFile);

#ifdef __cplusplus
}
#endif

#endif /* KELVOLIB_H */
