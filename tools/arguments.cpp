/*
 * Sorts a command's words into options and positional words, then lets the command claim the ones
 * it knows. Claimed words are marked as taken and stay in place, so Flag and Option must run
 * before Positional and Problem, which judge what is left.
 */
#include "arguments.h"

namespace kelvo_tool {

Arguments::Arguments(const std::vector<std::wstring>& words) {
  bool options = true;
  for (const std::wstring& word : words) {
    if (options && word == L"--") {
      options = false;
      continue;
    }
    Word w;
    w.text = word;
    w.option = options && word.size() > 2 && word.compare(0, 2, L"--") == 0;
    words_.push_back(w);
  }
}

bool Arguments::Flag(const wchar_t* name) {
  bool found = false;
  for (Word& w : words_) {
    if (w.option && !w.taken && w.text == name) w.taken = found = true;
  }
  return found;
}

// A repeated option has each pair taken and the last value wins: "--os A --os B" gives B.
std::optional<std::wstring> Arguments::Option(const wchar_t* name) {
  std::optional<std::wstring> value;
  for (size_t i = 0; i < words_.size(); ++i) {
    Word& w = words_[i];
    if (!w.option || w.taken || w.text != name) continue;
    w.taken = true;
    // The last word, or one followed by a taken word, has no value left to claim.
    if (i + 1 == words_.size() || words_[i + 1].taken) {
      problem_ = std::wstring(name) + L" needs a value";
      return std::nullopt;
    }
    words_[i + 1].taken = true;
    value = words_[i + 1].text;
  }
  return value;
}

std::vector<std::wstring> Arguments::Positional() const {
  std::vector<std::wstring> positional;
  for (const Word& w : words_)
    if (!w.taken && !w.option) positional.push_back(w.text);
  return positional;
}

std::wstring Arguments::Problem() const {
  if (!problem_.empty()) return problem_;
  for (const Word& w : words_)
    if (w.option && !w.taken) return L"unknown option " + w.text;
  return std::wstring();
}

}  // namespace kelvo_tool
