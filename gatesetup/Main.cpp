/*
 * Shows the presenter's lines and actions and passes the user's choices back to it. Selecting a
 * line or triggering an action calls TMainPresenter, which answers through the TMainView methods;
 * afterwards, and on a timer, UpdateActions asks which actions are enabled. The presenter gets the
 * window before the list exists, so it must not call the view until FormCreate.
 */
#include "gatesetup/Main.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How often the enabling rules are asked while the window waits for the
// user: each check opens a few services, so a few times a second is cheap.
constexpr int kIdleUpdateMs = 250;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfmMain::TfmMain(TMainSettings settings, QWidget* parent)
    : QWidget(parent), fPresenter(std::make_unique<TMainPresenter>(*this, std::move(settings))) {
  setWindowTitle(kInstallerCaption);
  QApplication::setApplicationDisplayName(kInstallerCaption);
  setObjectName("fmMain");
  lbGws = new QListWidget(this);
  lbGws->setObjectName("lbGws");
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  lbGws->setFont(fixed);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(lbGws, 1);
  BuildPanel();
  // A click selects, and so does moving the selection with the keys: the
  // buttons always act on the line shown selected.
  connect(lbGws, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { SelectLine(item); });
  connect(lbGws, &QListWidget::itemSelectionChanged, this, [this] {
    // Clearing the selection signals too, with nothing selected. A click on another line arrives
    // through both signals, so Click can run twice for it.
    const QList<QListWidgetItem*> selected = lbGws->selectedItems();
    if (!selected.isEmpty()) SelectLine(selected.front());
  });
  resize(820, 420);
  fPresenter->FormCreate();
  UpdateActions();
  connect(&fIdle, &QTimer::timeout, this, &TfmMain::UpdateActions);
  fIdle.start(kIdleUpdateMs);
}

TfmMain::~TfmMain() { fIdle.stop(); }

void TfmMain::BuildPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("pnlButtons");
  auto* column = new QVBoxLayout(panel);
  int in_pair = 0;
  for (TAction action : kActions) {
    auto* qaction = new QAction(ActionCaption(action), this);
    connect(qaction, &QAction::triggered, this, [this, action] {
      fPresenter->Execute(action);
      UpdateActions();
    });
    fActions[action] = qaction;
    auto* button = new QToolButton(panel);
    // The button follows its action's text and enabled state, so UpdateActions only has to touch
    // the actions.
    button->setDefaultAction(qaction);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(button);
    if (++in_pair == 2) {
      column->addSpacing(12);
      in_pair = 0;
    }
  }
  column->addStretch(1);
  layout()->addWidget(panel);
}

void TfmMain::SelectLine(QListWidgetItem* item) {
  fPresenter->Click(static_cast<size_t>(lbGws->row(item)));
  UpdateActions();
}

// The timer also fires inside a message box's event loop, so the rules can be asked while Execute
// still waits for an answer.
void TfmMain::UpdateActions() {
  for (auto& [action, qaction] : fActions) qaction->setEnabled(fPresenter->Enabled(action));
}

size_t TfmMain::LineCount() const { return static_cast<size_t>(lbGws->count()); }

void TfmMain::PutLine(size_t index, const std::string& text) {
  // Any index past the end appends: index 5 with two lines lands in row 2, so new lines must be
  // put in ascending order.
  if (index >= LineCount())
    lbGws->addItem(Text(text));
  else
    lbGws->item(static_cast<int>(index))->setText(Text(text));
}

bool TfmMain::AskYesNo(const std::string& text) {
  // No is the default button, so pressing Enter straight away declines.
  return QMessageBox::question(this, "Confirm", Text(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TfmMain::ShowMessage(const std::string& text) {
  QMessageBox::information(this, kInstallerCaption, Text(text));
}

void TfmMain::ShowError(const std::string& text) {
  QMessageBox::critical(this, kInstallerCaption, Text(text));
}

// Paints at once, where update() would wait for the event loop that a running action holds up.
void TfmMain::Repaint() { repaint(); }
