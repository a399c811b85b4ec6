/*
 * Passes each box through Show, which gives it to the one installed handler or, when there is
 * none, prints it and answers with the default button. The handler is a single process-wide value
 * that SetMessageBoxHandler swaps. AskQuestion uses the answer; the other boxes drop it.
 */
#include "MessageBoxes.h"

#include <cstdio>
#include <utility>

namespace tolmira {

namespace {

TMessageBoxHandler& CurrentHandler() {
  static TMessageBoxHandler handler;
  return handler;
}

// Carriage returns separate the lines of a text; a console wants line feeds.
void PrintLines(std::FILE* stream, const std::string& text) {
  for (char c : text) std::fputc(c == '\r' ? '\n' : c, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

TBoxAnswer Show(const TMessageBox& box) {
  if (const TMessageBoxHandler& handler = CurrentHandler()) return handler(box);
  // A plain box's caption tells what the text is about.
  const std::string text =
      box.Kind == TMessageBoxKind::mbkMessage ? box.Caption + ": " + box.Text : box.Text;
  // Only information goes to standard output; errors, plain messages and questions go to standard
  // error.
  PrintLines(box.Kind == TMessageBoxKind::mbkInformation ? stdout : stderr, text);
  return box.DefaultAnswer();
}

}  // namespace

TBoxAnswer TMessageBox::DefaultAnswer() const {
  if (Kind != TMessageBoxKind::mbkQuestion) return TBoxAnswer::Ok;
  return DefaultYes ? TBoxAnswer::Yes : TBoxAnswer::No;
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  return std::exchange(CurrentHandler(), std::move(handler));
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(TMessageBoxHandler handler)
    : previous_(SetMessageBoxHandler(std::move(handler))) {}

// Nested scopes must end in reverse order, since each puts back the handler it found.
ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { SetMessageBoxHandler(std::move(previous_)); }

void ShowInfo(const std::string& text) {
  Show({TMessageBoxKind::mbkInformation, kInfoCaption, text, false});
}

void ShowError(const std::string& text) {
  Show({TMessageBoxKind::mbkError, kErrorCaption, text, false});
}

void ShowMessage(const std::string& caption, const std::string& text) {
  Show({TMessageBoxKind::mbkMessage, caption, text, false});
}

TBoxAnswer AskQuestion(const std::string& text, bool defaultYes) {
  const TMessageBox box{TMessageBoxKind::mbkQuestion, kQuestionCaption, text, defaultYes};
  const TBoxAnswer answer = Show(box);
  // A handler may answer a question with Ok; that becomes the default button, so callers get Yes
  // or No.
  return answer == TBoxAnswer::Yes || answer == TBoxAnswer::No ? answer : box.DefaultAnswer();
}

std::string BoxLines(const std::vector<std::string>& lines) {
  std::string text;
  // "a" and "b" give "a\rb"; empty lines at the start leave no separator, because the text is
  // still empty then.
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r") + line;
  return text;
}

}  // namespace tolmira
