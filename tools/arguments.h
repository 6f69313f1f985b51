// The words a command is given: flags such as --json, options with a value such as --os TAG,
// and the positional words in their order. A word "--" ends the options: what follows is
// positional even when it starts with "--" (a file named so).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo_tool {

class Arguments {
 public:
  explicit Arguments(const std::vector<std::wstring>& words);

  // Takes the flag `name` out of the words; true when it was there.
  bool Flag(const wchar_t* name);
  // Takes "`name` VALUE" out of the words; nothing when it is not there (a missing value is
  // a problem).
  std::optional<std::wstring> Option(const wchar_t* name);

  // Once the flags and options are taken: the words left over, in order.
  std::vector<std::wstring> Positional() const;
  // An option nobody took, or an option without its value; empty when there is none.
  std::wstring Problem() const;

 private:
  struct Word {
    std::wstring text;
    bool option = false;  // before "--" and starting with "--"
    bool taken = false;
  };
  std::vector<Word> words_;
  std::wstring problem_;
};

}  // namespace kelvo_tool
