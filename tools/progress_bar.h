// A progress bar on one console line, redrawn in place ("\r") whenever its figure or its note
// changes, fitted to the line width of its stream: [#######.............]  35% note
// When the stream is a file or a pipe, only the bar's last state is written, as one line when
// it finishes, so a log holds no half-drawn lines.
#pragma once

#include <string>

#include "console.h"

namespace kelvo_tool {

class ProgressBar {
 public:
  // `label` stands before the bar; nothing is drawn when `visible` is false.
  ProgressBar(std::wstring label, Stream stream, bool visible = true);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Draws `percent` (0 to 100) with `note` after it, unless both are what is shown.
  void Show(unsigned percent, const std::wstring& note = std::wstring());
  // Ends the bar's line (with `ending` after the bar); later Show calls draw nothing.
  void Finish(const std::wstring& ending = std::wstring());

 private:
  void Write(const std::wstring& text) const;
  std::wstring Line() const;
  std::wstring label_;
  Stream stream_;
  bool visible_;
  bool redraw_;  // a console: the bar is drawn as it changes
  bool finished_ = false;
  int percent_ = -1;
  std::wstring note_;
  size_t drawn_ = 0;  // cells of the line drawn last
};

}  // namespace kelvo_tool
