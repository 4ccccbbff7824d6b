// The one generic input dialog: a message, up to four labelled text values and up to four check boxes.
// The caller fills the members, runs DoModal and on OK parses the strings itself.
//
//   CAskValueDlg ask;
//   ask.sCaption = "Pixel size"; ask.sMessage = "...";
//   ask.bShowValue[0] = 1; ask.sLabel[0] = "Pixel size (um)"; ask.sValue[0] = "10.0";
//   if (ask.DoModal() == platform::kIdOk) { ... ParseDecimal(ask.sValue[0]) ... }
//
// DoModal goes through the prompt service, so tests answer it from a PromptScript.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/prompts.h"
#include "ui/ask_value_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class AskValueWindow;

class CAskValueDlg {
 public:
  static constexpr int kTemplateId = 132;
  static constexpr const char* kTemplateCaption = platform::kValuePromptCaption;

  explicit CAskValueDlg(QWidget* parent = nullptr);
  // The dialog of a value prompt's request (its caption, message, rows and check boxes).
  static CAskValueDlg FromRequest(const platform::ValuePromptRequest& request, QWidget* parent = nullptr);

  // kIdOk (1) with the edited sValue and iCheck, or kIdCancel (2) leaving every member as it was.
  int DoModal();
  // The window run modally over a copy of the members: kIdOk with the edited values and checks in
  // `answer`, or kIdCancel. The interactive part of DoModal and of the program's value prompt.
  int RunWindow(platform::ValuePromptRequest& answer) const;
  // The dialog for the current members, initialised and not shown (DoModal runs it modally). Its OK
  // copies the controls back into the members.
  std::unique_ptr<AskValueWindow> MakeWindow(QWidget* parent);
  // The title the dialog shows: sCaption when it has more than one character, else the template's.
  std::string Caption() const;

  int32_t bHideCancel = 0;
  std::array<int32_t, 4> bShowCheck{};
  std::array<std::string, 4> sCheckText{"Check box 1", "Check box 2", "Check box 3", "Check box 4"};
  int32_t bExclusive12 = 0;
  std::array<int32_t, 4> bShowValue{};
  std::array<std::string, 4> sLabel;
  std::string sMessage;
  std::string sCaption;
  std::array<std::string, 4> sValue;
  int32_t iFocus = 0;
  std::array<int32_t, 4> iCheck{};

 private:
  QWidget* parent_;
};

class AskValueWindow : public QDialog {
 public:
  AskValueWindow(CAskValueDlg& data, QWidget* parent);

  void accept() override;
  // Places the initial focus after the first showing, when QDialog has given its default focus.
  void setVisible(bool visible) override;

  std::array<QLineEdit*, 4> ctlLabel{};
  std::array<QLabel*, 4> ctlNewValue{};
  std::array<QLineEdit*, 4> ctlValue{};
  QPlainTextEdit* ctlMessage = nullptr;
  std::array<QCheckBox*, 4> ctlCheck{};
  QPushButton* ctlOk = nullptr;
  QPushButton* ctlCancel = nullptr;

 private:
  void BuildControls();
  void OnInitDialog();
  void Compact();
  void SetInitialFocus();
  void OnCheckClicked(size_t box);

  CAskValueDlg& data_;
  bool focusPlaced_ = false;
};
