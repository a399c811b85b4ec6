/*
 * Checks the boxes through handlers that answer in the user's place, and once through the console
 * when no handler is set. The handler is state that outlives a call, so each test puts back the
 * one it found, by scope or by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageBoxes.h"

namespace tolmira {
namespace {

TEST(MessageBoxes, EachBoxHasItsKindCaptionAndDefaultAnswer) {
  std::vector<TMessageBox> shown;
  ScopedMessageBoxHandler answer([&](const TMessageBox& box) {
    shown.push_back(box);
    return box.DefaultAnswer();  // the user presses Enter at once
  });
  ShowInfo("Tolmira 1.0\r\rnotice");
  ShowError("Format not supported");
  EXPECT_EQ(AskQuestion("Replace?", true), TBoxAnswer::Yes);
  EXPECT_EQ(AskQuestion("Replace?", false), TBoxAnswer::No);
  ShowMessage("Tolmira - 1.0", "Done");

  // One row for each call above, in call order, since the loop pairs them by index.
  struct Expected {
    TMessageBoxKind kind;
    const char* caption;
    const char* text;
    bool defaultYes;
    TBoxAnswer enter;
  };
  const Expected expected[] = {
      {TMessageBoxKind::mbkInformation, "Information", "Tolmira 1.0\r\rnotice", false,
       TBoxAnswer::Ok},
      {TMessageBoxKind::mbkError, "Error", "Format not supported", false, TBoxAnswer::Ok},
      {TMessageBoxKind::mbkQuestion, "Question", "Replace?", true, TBoxAnswer::Yes},
      {TMessageBoxKind::mbkQuestion, "Question", "Replace?", false, TBoxAnswer::No},
      {TMessageBoxKind::mbkMessage, "Tolmira - 1.0", "Done", false, TBoxAnswer::Ok},
  };
  // Must stop the test on a mismatch: the loop runs to the size of shown and would read past the
  // end of the shorter table.
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].Kind, expected[i].kind) << i;
    EXPECT_EQ(shown[i].Caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].Text, expected[i].text) << i;
    EXPECT_EQ(shown[i].DefaultYes, expected[i].defaultYes) << i;
    EXPECT_EQ(shown[i].DefaultAnswer(), expected[i].enter) << i;
  }
}

TEST(MessageBoxes, QuestionReturnsThePressedButtonOrElseItsDefault) {
  // Captured by reference, so each later assignment changes what the same handler answers.
  TBoxAnswer reply = TBoxAnswer::No;
  ScopedMessageBoxHandler answer([&](const TMessageBox&) { return reply; });
  // The reply is the opposite of the default here and in the Yes case, so returning the default by
  // mistake would fail.
  EXPECT_EQ(AskQuestion("q", true), TBoxAnswer::No);
  reply = TBoxAnswer::Yes;
  EXPECT_EQ(AskQuestion("q", false), TBoxAnswer::Yes);
  reply = TBoxAnswer::Ok;  // no answer to a question
  EXPECT_EQ(AskQuestion("q", true), TBoxAnswer::Yes);
  EXPECT_EQ(AskQuestion("q", false), TBoxAnswer::No);
}

TEST(MessageBoxes, ScopedHandlersRestoreThePreviousOne) {
  std::string seen;
  ScopedMessageBoxHandler outer([&](const TMessageBox& box) {
    seen += "outer:" + box.Text + ";";
    return TBoxAnswer::Yes;
  });
  {
    // Replaces the outer handler until the closing brace; question 2 must then reach the outer one
    // again.
    ScopedMessageBoxHandler inner([&](const TMessageBox& box) {
      seen += "inner:" + box.Text + ";";
      return TBoxAnswer::No;
    });
    EXPECT_EQ(AskQuestion("1", true), TBoxAnswer::No);
  }
  EXPECT_EQ(AskQuestion("2", false), TBoxAnswer::Yes);
  EXPECT_EQ(seen, "inner:1;outer:2;");
}

TEST(MessageBoxes, WithoutAHandlerTheyBecomeConsoleLines) {
  // Takes the current handler out and keeps it for putting back below.
  TMessageBoxHandler none = SetMessageBoxHandler(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ShowInfo("Voice\r\rChannels: 1");
  ShowError("Format not supported");
  const TBoxAnswer yes = AskQuestion("Replace?", true);
  const TBoxAnswer no = AskQuestion("Replace?", false);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Put back before the first expectation, so the later tests get their handler whatever the
  // results are.
  SetMessageBoxHandler(std::move(none));
  // Each carriage return comes out as a line feed, and one more ends the text. Errors and
  // questions go to the error stream instead, and a question returns its default.
  EXPECT_EQ(out, "Voice\n\nChannels: 1\n");
  EXPECT_EQ(err, "Format not supported\nReplace?\nReplace?\n");
  EXPECT_EQ(yes, TBoxAnswer::Yes);
  EXPECT_EQ(no, TBoxAnswer::No);
}

}  // namespace
}  // namespace tolmira
