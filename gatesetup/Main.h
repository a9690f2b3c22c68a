// TfmMain: the installer's one window. The list of gateways and services
// fills it except the right edge, where a panel holds the eight actions'
// buttons in four pairs. What the window does is TMainPresenter's; the
// window shows it, asks the enabling rules whenever the application is
// idle, and answers the presenter's questions with message boxes.
#pragma once

#include <QAction>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>

#include "gatesetup/MainPresenter.h"

class TfmMain : public QWidget, public TMainView {
 public:
  // Builds the window and runs the start-up (FormCreate): message boxes it
  // shows come up before the window does.
  explicit TfmMain(TMainSettings settings, QWidget* parent = nullptr);
  ~TfmMain() override;

  TMainPresenter& Presenter() { return *fPresenter; }
  QListWidget* lbGws = nullptr;
  QAction* Action(TAction action) const { return fActions.at(action); }
  // Asks every action's enabling rule now (the idle update does it too).
  void UpdateActions();

  // TMainView
  size_t LineCount() const override;
  void PutLine(size_t index, const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void Repaint() override;

 private:
  void BuildPanel();
  void SelectLine(QListWidgetItem* item);

  std::unique_ptr<TMainPresenter> fPresenter;
  std::map<TAction, QAction*> fActions;
  QTimer fIdle;
};
