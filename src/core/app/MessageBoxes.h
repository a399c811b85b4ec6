#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The message boxes through which the program talks to the user. The
// window, the command line and the tests each install a handler that shows or
// answers them; without one they become lines on the console. Called on the
// GUI thread only.
namespace tolmira {

// Buttons as the system numbers them.
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// The system's message-box style flags.
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbTaskModal = 0x2000;

constexpr uint32_t kInfoBoxFlags = kMbTaskModal | kMbIconInformation;  // 0x2040
constexpr uint32_t kErrorBoxFlags = kMbTaskModal | kMbIconError;       // 0x2010
// The questions keep the flags the program has always passed, which carry the
// information icon bit; a window shows them with a question mark by their kind.
constexpr uint32_t kQuestionYesFlags = kMbTaskModal | kMbIconInformation | kMbYesNo;  // 0x2044
constexpr uint32_t kQuestionNoFlags = kQuestionYesFlags | kMbDefButton2;              // 0x2144
static_assert(kQuestionYesFlags == 0x2044 && kQuestionNoFlags == 0x2144);

inline constexpr char kInfoCaption[] = "Information";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kQuestionCaption[] = "Question";

// mbkMessage is a plain box with its own caption and a single OK button.
enum class TMessageBoxKind { mbkInformation, mbkError, mbkQuestion, mbkMessage };

struct TMessageBox {
  TMessageBoxKind Kind = TMessageBoxKind::mbkInformation;
  std::string Caption;
  std::string Text;  // unchanged: lines may be separated by a carriage return
  uint32_t Flags = 0;
  bool DefaultYes = false;  // questions only
  // The button that Enter presses: OK, or Yes or No for a question.
  int DefaultButton() const;
};

// Returns the button pressed; for a question anything but kIdYes or kIdNo
// counts as the default button.
using TMessageBoxHandler = std::function<int(const TMessageBox&)>;

// Installs a handler (an empty one restores the console) and returns the one before.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// Installs a handler for its lifetime, then puts the previous one back.
class ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(TMessageBoxHandler handler);
  ~ScopedMessageBoxHandler();
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  TMessageBoxHandler previous_;
};

void ShowInfo(const std::string& text);
// Lines of one box, "\r" between them.
std::string BoxLines(const std::vector<std::string>& lines);
void ShowError(const std::string& text);
// A plain box with no icon, the given caption and an OK button.
void ShowMessage(const std::string& caption, const std::string& text);
// Returns kIdYes or kIdNo.
int AskQuestion(const std::string& text, bool defaultYes);

}  // namespace tolmira
