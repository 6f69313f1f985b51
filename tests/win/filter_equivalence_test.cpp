// The fast passes of the applicability filter against the literal algorithm with the
// platform's own comparisons: lstrcmpiW and lstrcmpW (whose case-folding and ordering classes
// are the platform's) and the runtime's towupper.
#include <doctest/doctest.h>

#include "catalogue/updatable_items.h"
#include "filter_cases.h"
#include "literal_filter.h"

TEST_CASE("with lstrcmpiW and lstrcmpW the fast passes leave what the literal algorithm leaves") {
  const kelvo::TextRules& rules = kelvo::PlatformTextRules();
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    kelvo_oracle::FilterCase fast, literal;
    const size_t entries = seed % 40;
    kelvo_oracle::MakeRandomCase(seed, entries, fast);
    kelvo_oracle::MakeRandomCase(seed, entries, literal);
    kelvo::ApplicabilityFilter(fast.Lists(), rules).Run();
    kelvo::FilterLists lists = literal.Lists();
    kelvo_oracle::LiteralFilter(lists, rules);
    INFO("seed " << seed);
    REQUIRE(kelvo_oracle::Outcome(fast) == kelvo_oracle::Outcome(literal));
  }
}
