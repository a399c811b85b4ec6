#pragma once

#include <functional>
#include <string>
#include <vector>

// The message boxes through which the front ends talk to the user; the core
// and the devices return what they have to say instead. The window, the
// command line and the tests each install a handler that shows or answers
// them; without one they become lines on the console. Called on the GUI
// thread only.
namespace tolmira {

inline constexpr char kInfoCaption[] = "Information";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kQuestionCaption[] = "Question";

// Each kind has its icon and buttons: information and error an OK button,
// a question Yes and No with a question mark; mbkMessage is a plain box with
// its own caption, no icon and an OK button.
enum class TMessageBoxKind { mbkInformation, mbkError, mbkQuestion, mbkMessage };

// The button pressed.
enum class TBoxAnswer { Ok, Yes, No };

struct TMessageBox {
  TMessageBoxKind Kind = TMessageBoxKind::mbkInformation;
  std::string Caption;
  std::string Text;         // unchanged: lines may be separated by a carriage return
  bool DefaultYes = false;  // questions only: Yes is the default, else No
  // The button that Enter presses: OK, or Yes or No for a question.
  TBoxAnswer DefaultAnswer() const;
};

// Returns the button pressed; for a question anything but Yes or No counts
// as the default button.
using TMessageBoxHandler = std::function<TBoxAnswer(const TMessageBox&)>;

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
// Returns Yes or No.
TBoxAnswer AskQuestion(const std::string& text, bool defaultYes);

}  // namespace tolmira
