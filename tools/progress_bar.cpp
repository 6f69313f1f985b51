/*
 * Draws a progress line that is rewritten in place on a console; on a redirected stream it only
 * remembers the latest state and writes one line at the end. Show stores percentage and note, Line
 * lays them out, and Finish ends the line once, after which further calls do nothing. A negative
 * percent_ means that nothing has been shown yet.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cwchar>

#include "text_width.h"

namespace kelvo_tool {
namespace {

constexpr size_t kLongestBar = 40;
constexpr size_t kShortestBar = 10;

}  // namespace

ProgressBar::ProgressBar(std::wstring label, Stream stream, bool visible)
    : label_(std::move(label)), stream_(stream), visible_(visible), redraw_(IsConsole(stream)) {}

ProgressBar::~ProgressBar() {
  if (!finished_ && percent_ >= 0) Finish();
}

void ProgressBar::Write(const std::wstring& text) const {
  if (stream_ == Stream::kOut)
    PrintOut(text);
  else
    PrintError(text);
}

// Needs percent_ between 0 and 100, which Show ensures: a negative value would turn into a huge
// count of '#'.
std::wstring ProgressBar::Line() const {
  const size_t width = LineWidth(stream_);
  const std::wstring mark = CutMark(stream_);
  std::wstring label = label_.empty() ? std::wstring() : FitToWidth(label_, width / 3, mark) + L" ";
  wchar_t figure[8];
  std::swprintf(figure, 8, L"] %3d%%", percent_);
  // Eight columns are set aside for the brackets, the figure and a space. With 80 columns and no
  // label, room is 72 and the bar 36 wide, so 50 percent fills 18.
  const size_t room = width > DisplayWidth(label) + 8 ? width - DisplayWidth(label) - 8 : 0;
  const size_t barWidth = std::min(kLongestBar, std::max(kShortestBar, room / 2));
  const size_t filled = static_cast<size_t>(percent_) * barWidth / 100;
  std::wstring line = label + L"[" + std::wstring(filled, L'#') + std::wstring(barWidth - filled, L'.') + figure;
  if (!note_.empty()) line += L" " + OneLine(note_);
  return FitToWidth(line, width, mark);
}

void ProgressBar::Show(unsigned percent, const std::wstring& note) {
  if (!visible_ || finished_) return;
  percent = std::min(percent, 100u);
  // An unchanged state is not redrawn, which spares the console when calls come often.
  if (static_cast<int>(percent) == percent_ && note == note_) return;
  percent_ = static_cast<int>(percent);
  note_ = note;
  if (!redraw_) return;
  const std::wstring line = Line();
  const size_t cells = DisplayWidth(line);
  // Blanks over what a longer line before left behind.
  Write(L"\r" + line + (cells < drawn_ ? std::wstring(drawn_ - cells, L' ') : std::wstring()));
  drawn_ = cells;
}

void ProgressBar::Finish(const std::wstring& ending) {
  if (!visible_ || finished_) return;
  finished_ = true;
  const std::wstring tail = ending.empty() ? std::wstring() : L" " + ending;
  if (!redraw_) {
    if (percent_ >= 0) Write(Line() + tail + L"\n");
    return;
  }
  // Nothing was drawn and there is nothing to say, so no blank line is left behind.
  if (drawn_ == 0 && ending.empty()) return;
  Write(tail + L"\n");
  drawn_ = 0;
}

}  // namespace kelvo_tool
