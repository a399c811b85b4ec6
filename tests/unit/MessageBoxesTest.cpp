/*
 * Checks what message boxes ask for and answer, without opening a window. A handler installed for
 * a scope receives each box and returns the button pressed; the tests record the boxes or steer
 * that reply. With no handler the text goes to the console and a question answers itself with its
 * default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MessageBoxes.h"

namespace tolmira {
namespace {

TEST(MessageBoxes, EachBoxHasItsCaptionFlagsAndDefaultButton) {
  std::vector<TMessageBox> shown;
  ScopedMessageBoxHandler answer([&](const TMessageBox& box) {
    shown.push_back(box);
    return box.DefaultButton();  // the user presses Enter at once
  });
  ShowInfo("Tolmira 1.0\r\rnotice");
  ShowError("Format not supported");
  EXPECT_EQ(AskQuestion("Replace?", true), kIdYes);
  EXPECT_EQ(AskQuestion("Replace?", false), kIdNo);

  struct Expected {
    TMessageBoxKind kind;
    const char* caption;
    const char* text;
    uint32_t flags;
  };
  // The two questions differ only by 0x100 in their flags, which goes with No as the default
  // button.
  const Expected expected[] = {
      {TMessageBoxKind::mbkInformation, "Information", "Tolmira 1.0\r\rnotice", 0x2040},
      {TMessageBoxKind::mbkError, "Error", "Format not supported", 0x2010},
      {TMessageBoxKind::mbkQuestion, "Question", "Replace?", 0x2044},
      {TMessageBoxKind::mbkQuestion, "Question", "Replace?", 0x2144},
  };
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].Kind, expected[i].kind) << i;
    EXPECT_EQ(shown[i].Caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].Text, expected[i].text) << i;
    EXPECT_EQ(shown[i].Flags, expected[i].flags) << i;
  }
  EXPECT_TRUE(shown[2].DefaultYes);
  EXPECT_FALSE(shown[3].DefaultYes);
}

TEST(MessageBoxes, QuestionReturnsThePressedButtonOrElseItsDefault) {
  int reply = kIdNo;
  // The handler captures reply by reference, so each assignment below changes the next answer.
  ScopedMessageBoxHandler answer([&](const TMessageBox&) { return reply; });
  EXPECT_EQ(AskQuestion("q", true), kIdNo);
  reply = kIdYes;
  EXPECT_EQ(AskQuestion("q", false), kIdYes);
  // 0 is neither kIdYes nor kIdNo, so the question falls back to its default.
  reply = 0;  // a box closed some other way
  EXPECT_EQ(AskQuestion("q", true), kIdYes);
  EXPECT_EQ(AskQuestion("q", false), kIdNo);
}

TEST(MessageBoxes, ScopedHandlersRestoreThePreviousOne) {
  std::string seen;
  ScopedMessageBoxHandler outer([&](const TMessageBox& box) {
    seen += "outer:" + box.Text + ";";
    return kIdYes;
  });
  {
    ScopedMessageBoxHandler inner([&](const TMessageBox& box) {
      seen += "inner:" + box.Text + ";";
      return kIdNo;
    });
    EXPECT_EQ(AskQuestion("1", true), kIdNo);
  }
  EXPECT_EQ(AskQuestion("2", false), kIdYes);
  EXPECT_EQ(seen, "inner:1;outer:2;");
}

TEST(MessageBoxes, WithoutAHandlerTheyBecomeConsoleLines) {
  // The previous handler is kept and put back at the end, so later tests do not inherit the
  // console behaviour.
  TMessageBoxHandler none = SetMessageBoxHandler(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ShowInfo("Voice\r\rChannels: 1");
  ShowError("Format not supported");
  int yes = AskQuestion("Replace?", true);
  int no = AskQuestion("Replace?", false);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  SetMessageBoxHandler(std::move(none));
  // On the console each \r becomes a newline and one more ends the text. Errors and questions go
  // to stderr.
  EXPECT_EQ(out, "Voice\n\nChannels: 1\n");
  EXPECT_EQ(err, "Format not supported\nReplace?\nReplace?\n");
  EXPECT_EQ(yes, kIdYes);
  EXPECT_EQ(no, kIdNo);
}

}  // namespace
}  // namespace tolmira
