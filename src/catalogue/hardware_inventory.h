// The system hardware inventory: every device present, with its hardware ids and the version
// and date of its installed driver, in the library's list m_aSysHWInfo.
#pragma once

namespace kelvo {

// Replaces m_aSysHWInfo with one record per present device that reports hardware ids, in the
// device set's order. 1 when the device walk ended normally, 0 when it stopped at an
// unexpected error (the devices read until then make the list). When no device set can be
// had, the list stays as it was and the result is 1.
int EnumerateSystemHWID();

}  // namespace kelvo
