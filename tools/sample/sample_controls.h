// The window of KelvoSample.exe as other programs find it (the sample window test reads it this
// way): its class, and its controls by their ids (GetDlgItem). Both lists are LISTBOX controls,
// so another process reads their rows with LB_GETCOUNT and LB_GETTEXT; a row's fields are
// separated by tabs. The Install button is enabled exactly when the window is idle: it is
// disabled while the updates are looked for at the start and while an installation runs.
#pragma once

#define KELVO_SAMPLE_CLASS L"KelvoSampleWindow"
#define KELVO_SAMPLE_TITLE L"Kelvo Update sample"

enum KelvoSampleControl {
  kSampleUpdateList = 101,  // the updates that apply: title, type, version, installed version
  kSampleInstall,
  kSampleCancel,  // enabled while a download runs
  kSampleProgress,
  kSampleStatus,
  kSampleHistoryList,  // the update history, newest first: date, time, result, title
};
