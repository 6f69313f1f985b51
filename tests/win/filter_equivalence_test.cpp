// The fast passes of the applicability filter against the literal algorithm with the
// platform's own comparisons: lstrcmpiW and lstrcmpW (whose case-folding and ordering classes
// are the platform's) and the runtime's towupper.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/updatable_items.h"
#include "filter_cases.h"
#include "literal_filter.h"

// Checks the fast filter against a plain reference by running both over equal inputs and comparing
// what is left. Each seed builds the same case twice, because a filter works on its lists in
// place; one copy goes through ApplicabilityFilter, the other through LiteralFilter, and their
// outcomes must agree. A separate case tests what the fast title matching rests on: two titles
// have equal sort keys exactly when lstrcmpiW returns 0.
TEST_CASE("with lstrcmpiW and lstrcmpW the fast passes leave what the literal algorithm leaves") {
  const kelvo::TextRules& rules = kelvo::PlatformTextRules();
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    kelvo_oracle::FilterCase fast, literal;
    // Sizes run from 0 to 39; seed 40 gives 40 % 40 = 0, a case with no entries.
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

namespace {

// Titles where lstrcmpiW's rules are subtle: composed and decomposed letters, expansions and
// ligatures, the Turkish i, ignorable and special characters, widths, kana, final sigma,
// title-case digraphs, surrogates, spaces and the empty text.
std::vector<std::u16string> SubtleTitles() {
  // clang-format off
  std::vector<std::u16string> titles = {
      u"Caf\u00e9", u"CAF\u00c9", u"Cafe\u0301", u"CAFE\u0301", u"Cafe",
      u"Stra\u00dfe", u"STRASSE", u"strasse", u"Strase", u"\u00df", u"ss", u"SS",
      u"\u0130stanbul", u"istanbul", u"\u0131stanbul", u"ISTANBUL",
      u"\u00c6ther", u"AEther", u"aether", u"\ufb01le", u"file", u"FILE",
      u"co-op", u"coop", u"co\u2011op", u"co'op", u"a\u200bb", u"ab", u"a\u00adb", u"a\u0001b",
      u"\uff21\uff22", u"AB", u"\u3042", u"\u30a2", u"\uff71",
      u"\u03a3\u03bf\u03c6\u03af\u03b1", u"\u03c3\u03bf\u03c6\u03af\u03b1", u"\u03c3\u03bf\u03c6\u03b9\u0301\u03b1",
      u"\u03c2", u"\u03c3", u"\u01c4", u"\u01c5", u"\u01c6", u"D\u017d",
      u"\u2160", u"\u2170", u"I", u"\u212b", u"\u00c5", u"A\u030a",
      u"x\U0001F600", u"x\U0001F601", u"", u" ", u"  ",
      u"Update 1", u"update 1", u"Update  1", u"Update 1 ",
      u"Kelvo Update", u"KELVO UPDATE", u"BiosPilot", u"BIOSPILOT", u"Bios\u00adPilot"};
  // clang-format on
  titles.push_back(std::u16string{u'x', char16_t(0xD800)});  // a lone surrogate
  titles.push_back(std::u16string{u'x', char16_t(0xDC00)});
  return titles;
}

// The casts rely on wchar_t being 16 bits on Windows. lstrcmpiW stops at the first NUL, so the
// texts must hold none.
int Lstrcmpi(const std::u16string& a, const std::u16string& b) {
  return lstrcmpiW(reinterpret_cast<const wchar_t*>(a.c_str()), reinterpret_cast<const wchar_t*>(b.c_str()));
}

std::string Key(const std::u16string& text) {
  std::string key;
  // A title without a key stops the case here; two failed, empty keys would otherwise look like a
  // match.
  REQUIRE(kelvo::PlatformTextRules().titleKey(text.c_str(), key));
  return key;
}

}  // namespace

TEST_CASE("title sort keys are equal exactly where lstrcmpiW finds the titles equal") {
  SUBCASE("every pair of subtle titles") {
    const std::vector<std::u16string> titles = SubtleTitles();
    for (const std::u16string& a : titles) {
      for (const std::u16string& b : titles) {
        INFO("titles of " << a.size() << " and " << b.size() << " units, starting " << unsigned(a.empty() ? 0 : a[0])
                          << " and " << unsigned(b.empty() ? 0 : b[0]));
        // Tests both directions: equal keys for unequal titles would match items wrongly, and
        // unequal keys for equal titles would miss a match.
        CHECK((Key(a) == Key(b)) == (Lstrcmpi(a, b) == 0));
      }
    }
  }
  SUBCASE("every UTF-16 unit between letters: key classes are lstrcmpiW's classes") {
    struct Keyed {
      std::u16string text;
      std::string key;
    };
    std::vector<Keyed> texts;
    // Starts at 1 because a zero unit would end the text for lstrcmpiW. Surrogate values are
    // included and stay unpaired between the letters.
    for (unsigned c = 1; c <= 0xFFFF; ++c) {
      const std::u16string text = std::u16string(u"Ab") + char16_t(c) + u"cD";
      texts.push_back({text, Key(text)});
    }
    // Sorting brings equal keys together, so at most two comparisons per text replace the roughly
    // 2.1 billion pairs of 65535 texts.
    std::stable_sort(texts.begin(), texts.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // Neighbours in key order are equal to lstrcmpiW exactly when their keys are, and each
    // member of a key class is equal to the class's first.
    size_t first = 0;
    for (size_t i = 1; i < texts.size(); ++i) {
      const bool sameKey = texts[i].key == texts[i - 1].key;
      INFO("units " << unsigned(texts[i - 1].text[2]) << " and " << unsigned(texts[i].text[2]));
      CHECK(sameKey == (Lstrcmpi(texts[i - 1].text, texts[i].text) == 0));
      // Equal neighbours alone would not prove that the two ends of a long class match. With keys
      // k, k, m, first stays 0 and then moves to 2.
      if (sameKey)
        CHECK(Lstrcmpi(texts[first].text, texts[i].text) == 0);
      else
        first = i;
    }
  }
  SUBCASE("a title whose key needs more than the first buffer") {
    const std::u16string longTitle = std::u16string(400, u'\u00e9') + u"tail";
    std::u16string upper = longTitle;
    for (char16_t& c : upper) c = c == u'\u00e9' ? u'\u00c9' : c == u't' ? u'T' : c;
    CHECK(Key(longTitle).size() > 512);
    CHECK(Key(longTitle) == Key(upper));
    // A key cut off at the end of a buffer would lose the final x and compare equal.
    CHECK(Key(longTitle) != Key(longTitle + u"x"));
  }
}

TEST_CASE("with subtle titles the fast passes, matching by sort keys, leave what lstrcmpiW's literal passes leave") {
  const std::vector<std::u16string> titles = SubtleTitles();
  // As text 1.10 sorts before 1.9, as numbers after it, so a changed way of comparing versions
  // would show.
  const char16_t* const versions[] = {u"1.9", u"1.10", u"2.0", u"", u"1.0"};
  const uint8_t types[] = {0, 1, 2, 3, 4};
  for (uint32_t seed = 1; seed <= 500; ++seed) {
    kelvo_oracle::FilterCase fast, literal;
    for (kelvo_oracle::FilterCase* c : {&fast, &literal}) {
      // Both copies restart from the same seed and so draw the same sequence.
      uint32_t r = seed;
      const auto next = [&r](size_t n) {
        r = r * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly and are shifted out. Seed 1 gives r =
        // 1103527590, shifted 4310654, and % 30 makes 14 entries.
        return static_cast<size_t>((r >> 8) % n);
      };
      for (size_t i = next(30); i-- > 0;)
        kelvo_oracle::AddEntry(*c, types[next(5)], titles[next(titles.size())], versions[next(5)]);
      // The lists draw on the same pool of titles, which keeps matches between them likely.
      for (size_t i = next(8); i-- > 0;) kelvo_oracle::AddApplication(*c, titles[next(titles.size())]);
      for (size_t i = next(8); i-- > 0;)
        kelvo_oracle::AddItem(c->installedItems, titles[next(titles.size())], versions[next(5)]);
      for (size_t i = next(4); i-- > 0;)
        kelvo_oracle::AddItem(c->hotfixes, titles[next(titles.size())], versions[next(5)]);
    }
    kelvo::ApplicabilityFilter(fast.Lists(), kelvo::PlatformTextRules()).Run();
    kelvo::FilterLists lists = literal.Lists();
    kelvo_oracle::LiteralFilter(lists, kelvo::PlatformTextRules());
    INFO("seed " << seed);
    REQUIRE(kelvo_oracle::Outcome(fast) == kelvo_oracle::Outcome(literal));
  }
}
