// The applicability filter exactly as its rules are written, step by step: every comparison
// made afresh, the duplicate search started again from the first entry after each removal.
// Slow by design; it is the oracle the fast passes are checked against, and the baseline of
// the filter benchmark. Platform-free, with the platform's comparisons passed in.
#pragma once

#include "catalogue/applicability_filter.h"

namespace kelvo_oracle {

// Copies both texts, upper-cases them, splits the catalogue id at "&" and searches each part.
int LiteralCompareHWID(const char16_t* pSet, const char16_t* pSubSet, kelvo::UpperCaseFn upper);
int LiteralCompareDriverByVersion(const char16_t* pCurVer, const char16_t* pNewVer);
int LiteralCompareDriverByDate(const char16_t* pCurDate, const char16_t* pNewDate);

void LiteralRemoveRedundantDriver(kelvo::FilterLists& lists, const kelvo::TextRules& rules);
void LiteralRemoveRedundantAP(kelvo::FilterLists& lists, const kelvo::TextRules& rules);
void LiteralRemoveRedundantItem(kelvo::FilterLists& lists, const kelvo::TextRules& rules);
void LiteralRemoveUpdatelessItem(kelvo::FilterLists& lists, const kelvo::TextRules& rules);

// The four passes in their order.
void LiteralFilter(kelvo::FilterLists& lists, const kelvo::TextRules& rules);

}  // namespace kelvo_oracle
