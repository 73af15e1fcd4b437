/*
 * Builds the Qt dialog from the option descriptors of the device that `device_` points at, and
 * keeps it in step with that device. The constructor adds an optional device chooser, a scroll
 * area whose pane `BuildOptions` fills with one editor per active option, and the accept and
 * Cancel buttons, then sizes the window with `FitToContents`. Each editor writes to the device as
 * soon as the user changes it. A good status queues `BuildOptions`, which replaces the whole pane.
 * Button actions are posted through `Later`, and a device switch is queued before it replaces
 * `device_` and rebuilds.
 */
#include "SaneDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sanesource {

// True only when the application object is a QApplication, so widgets can be created; it is false
// without any application object or with a non-widget one.
bool IsGuiRunning() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// The leading space makes a value read as "300 dpi"; units without a suffix here get an empty
// string.
QString UnitSuffix(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL:
      return QStringLiteral(" px");
    case SANE_UNIT_BIT:
      return QStringLiteral(" bit");
    case SANE_UNIT_MM:
      return QStringLiteral(" mm");
    case SANE_UNIT_DPI:
      return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT:
      return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND:
      return QStringLiteral(" µs");
    default:
      return {};
  }
}

// Descriptor titles, names and descriptions may be null, and they become an empty string.
QString Text(const char* s) { return QString::fromUtf8(s != nullptr ? s : ""); }

// Runs after Qt has finished delivering the event: the action may destroy the dialog.
void Later(const std::function<void()>& action) {
  // An action that was never set is ignored. The copy held by the queued lambda lets it run even
  // after the dialog is gone.
  if (!action) return;
  QMetaObject::invokeMethod(
      qApp, [action] { action(); }, Qt::QueuedConnection);
}

}  // namespace

SaneDialog::SaneDialog(const SaneDialogModel& model, sanecommon::SaneDevice& device, SaneDialogActions actions)
    : device_(&device), actions_(std::move(actions)), dialog_(std::make_unique<QDialog>()) {
  QDialog* dialog = dialog_.get();
  dialog->setObjectName("SaneSourceDialog");
  dialog->setWindowTitle(QString::fromStdString(model.title));
  auto* layout = new QVBoxLayout(dialog);

  // The chooser row appears only when the model lists devices. If no name matches `currentDevice`,
  // the first entry stays selected.
  if (!model.devices.empty()) {
    auto* devices = new QComboBox(dialog);
    devices->setObjectName("device");
    for (const auto& name : model.devices) {
      devices->addItem(QString::fromStdString(name));
      if (name == model.currentDevice) devices->setCurrentIndex(devices->count() - 1);
    }
    auto* row = new QFormLayout;
    row->addRow(QStringLiteral("Device:"), devices);
    layout->addLayout(row);
    // The switch is queued on the dialog, so it runs after the combo's signal returns. A null
    // answer from `chooseDevice` leaves `device_` and the pane as they are.
    QObject::connect(devices, &QComboBox::currentTextChanged, dialog, [this](const QString& name) {
      if (!actions_.chooseDevice) return;
      // The old handle is gone once the source has switched: rebuild on the new one.
      QMetaObject::invokeMethod(
          dialog_.get(),
          [this, text = name.toStdString()] {
            if (auto* device = actions_.chooseDevice(text)) {
              device_ = device;
              BuildOptions();
            }
          },
          Qt::QueuedConnection);
    });
  }

  // The scroll area must exist before `BuildOptions`, which swaps its widget.
  scroll_ = new QScrollArea(dialog);
  scroll_->setWidgetResizable(true);
  layout->addWidget(scroll_);
  BuildOptions();

  auto* accept = new QPushButton(model.settingsOnly ? QStringLiteral("OK") : QStringLiteral("Scan"), dialog);
  accept_ = accept;
  accept->setObjectName(model.settingsOnly ? "ok" : "scan");
  accept->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName("cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(accept);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // The accept button's action is chosen once, from `settingsOnly`, and copied by value.
  const auto act = model.settingsOnly ? actions_.ok : actions_.scan;
  QObject::connect(accept, &QPushButton::clicked, dialog, [act] { Later(act); });
  QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { Later(actions_.cancel); });
  // Closing the window or pressing Escape rejects the dialog and takes the same path as Cancel.
  QObject::connect(dialog, &QDialog::rejected, dialog, [this] { Later(actions_.cancel); });
  FitToContents();
  dialog->show();
  FitToContents();  // again with the window frame, known once shown
}

void SaneDialog::FitToContents() {
  QDialog* dialog = dialog_.get();
  const QScreen* screen = dialog->screen() != nullptr ? dialog->screen() : QGuiApplication::primaryScreen();
  const QSize frame = dialog->frameGeometry().size() - dialog->size();
  // The free area is shrunk by the frame's size on the right and bottom, so the outer frame fits
  // as well.
  const QRect free = screen->availableGeometry().marginsRemoved(QMargins(0, 0, frame.width(), frame.height()));
  const QSize pane = scroll_->widget()->sizeHint();
  const int chrome = 2 * scroll_->frameWidth();
  const QMargins margins = dialog->layout()->contentsMargins();
  // The vertical scroll bar is counted always: the options usually outgrow the screen's height.
  const int paneWidth = pane.width() + chrome + scroll_->verticalScrollBar()->sizeHint().width();
  scroll_->setMinimumWidth(std::min(paneWidth, free.width() - margins.left() - margins.right()));
  dialog->layout()->invalidate();
  // This is the height of everything but the scroll area: the layout's hint less the scroll area's
  // own hint. The full pane height is then added back.
  const QSize others = dialog->layout()->sizeHint() - QSize(0, scroll_->sizeHint().height());
  const int height = others.height() + pane.height() + chrome;
  dialog->resize(std::min(others.width(), free.width()), std::min(height, free.height()));
  if (dialog->isVisible()) {
    // Pulled back onto the screen where the larger size would stick out.
    const QPoint at(std::clamp(dialog->x(), free.left(), std::max(free.left(), free.right() - dialog->width() + 1)),
                    std::clamp(dialog->y(), free.top(), std::max(free.top(), free.bottom() - dialog->height() + 1)));
    dialog->move(at);
  }
}

SaneDialog::~SaneDialog() = default;

void SaneDialog::SetScanning(bool scanning) {
  // Disabling the scroll area disables every editor inside it.
  scroll_->setEnabled(!scanning);
  accept_->setEnabled(!scanning);
  if (auto* devices = dialog_->findChild<QComboBox*>("device")) devices->setEnabled(!scanning);
}

void SaneDialog::BuildOptions() {
  // A new pane replaces the old one: widgets of options that changed meaning do not linger.
  auto* pane = new QWidget;
  pane->setObjectName("options");
  auto* column = new QVBoxLayout(pane);
  QGroupBox* group = nullptr;
  QFormLayout* form = nullptr;
  const int count = device_->OptionCount();
  // The loop starts at 1 because SANE's option 0 holds the option count, not a setting.
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = device_->Descriptor(i);
    if (d == nullptr) continue;
    if (d->type == SANE_TYPE_GROUP) {
      group = new QGroupBox(Text(d->title), pane);
      form = new QFormLayout(group);
      column->addWidget(group);
      continue;
    }
    if (!SANE_OPTION_IS_ACTIVE(d->cap)) continue;
    // Active options that come before any group go into a box titled "Options".
    if (form == nullptr) {
      group = new QGroupBox(QStringLiteral("Options"), pane);
      form = new QFormLayout(group);
      column->addWidget(group);
    }
    QWidget* editor = EditorFor(i);
    // Types or sizes without an editor are skipped, so their group box may be left empty.
    if (editor == nullptr) continue;
    editor->setParent(group);
    editor->setObjectName(Text(d->name));
    editor->setToolTip(Text(d->desc));
    if (!SANE_OPTION_IS_SETTABLE(d->cap)) editor->setEnabled(false);
    // Check boxes and buttons show their own title, so they get no label.
    if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_BUTTON) form->addRow(editor);
    else form->addRow(Text(d->title) + QStringLiteral(":"), editor);
  }
  column->addStretch();
  // Deleting the detached old pane destroys its editors. Rebuilds are queued, so none of those
  // editors' slots is running at that moment.
  delete scroll_->takeWidget();
  scroll_->setWidget(pane);
  // Options that appear after a change may be wider: the dialog grows with them, never shrinks.
  if (dialog_->isVisible()) {
    const QSize before = dialog_->size();
    FitToContents();
    // `expandedTo` keeps each dimension at least its earlier size.
    dialog_->resize(dialog_->size().expandedTo(before));
  }
}

QWidget* SaneDialog::EditorFor(int index) {
  const SANE_Option_Descriptor* d = device_->Descriptor(index);
  // Only single-word values get editors here; array options of type bool, int or fixed are
  // skipped.
  const bool single = d->size == static_cast<SANE_Int>(sizeof(SANE_Word));
  // After a change the device may have rounded the value or made other options (in)active;
  // not every backend says so in `info`, so the editors are always read again.
  auto changed = [this](SANE_Status status, SANE_Int /*info*/) {
    // Only a good status triggers a rebuild. It is queued because the rebuild deletes the editor
    // whose signal is still running.
    if (status == SANE_STATUS_GOOD)
      QMetaObject::invokeMethod(
          dialog_.get(), [this] { BuildOptions(); }, Qt::QueuedConnection);
  };
  switch (d->type) {
    case SANE_TYPE_BOOL: {
      if (!single) return nullptr;
      auto* check = new QCheckBox(Text(d->title));
      check->setChecked(device_->GetNumber(index).value_or(0) != 0);
      QObject::connect(check, &QCheckBox::toggled, check, [this, index, changed](bool on) {
        SANE_Int info = 0;
        changed(device_->SetNumber(index, on ? 1 : 0, &info), info);
      });
      return check;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      if (!single) return nullptr;
      const double value = device_->GetNumber(index).value_or(0);
      const auto words = device_->WordList(index);
      if (!words.empty()) {
        auto* combo = new QComboBox;
        for (double w : words) {
          combo->addItem(QString::number(w) + UnitSuffix(d->unit), w);
          // Values are compared within a tolerance because they are doubles. If none matches, the
          // first entry stays current.
          if (std::fabs(w - value) < 1e-9) combo->setCurrentIndex(combo->count() - 1);
        }
        // `activated` fires only on the user's choice, not on the `setCurrentIndex` above, so
        // building the editor writes nothing to the device.
        QObject::connect(combo, &QComboBox::activated, combo, [this, index, combo, changed](int) {
          SANE_Int info = 0;
          changed(device_->SetNumber(index, combo->currentData().toDouble(), &info), info);
        });
        return combo;
      }
      auto* spin = new QDoubleSpinBox;
      // Fixed values show two decimals and integers none.
      spin->setDecimals(d->type == SANE_TYPE_FIXED ? 2 : 0);
      spin->setSuffix(UnitSuffix(d->unit));
      if (const auto range = device_->RangeOf(index)) {
        spin->setRange(range->min, range->max);
        if (range->quant > 0) spin->setSingleStep(range->quant);
      } else {
        // Without a range constraint, the bounds are wide enough to accept any value.
        spin->setRange(-1e9, 1e9);
      }
      spin->setValue(value);
      // The value is set before the connection, so the initial value is not sent. Without keyboard
      // tracking, `valueChanged` fires once the entry is finished, not on each keystroke.
      spin->setKeyboardTracking(false);
      QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [this, index, changed](double v) {
        SANE_Int info = 0;
        changed(device_->SetNumber(index, v, &info), info);
      });
      return spin;
    }
    case SANE_TYPE_STRING: {
      const QString value = QString::fromStdString(device_->GetString(index).value_or(""));
      const auto choices = device_->StringList(index);
      if (!choices.empty()) {
        auto* combo = new QComboBox;
        for (const auto& c : choices) combo->addItem(QString::fromStdString(c));
        // `textActivated` fires only when the user picks an entry, so `setCurrentText` does not
        // write to the device.
        combo->setCurrentText(value);
        QObject::connect(combo, &QComboBox::textActivated, combo, [this, index, changed](const QString& text) {
          SANE_Int info = 0;
          changed(device_->SetString(index, text.toStdString(), &info), info);
        });
        return combo;
      }
      auto* edit = new QLineEdit(value);
      // `editingFinished` fires on Return or when focus leaves the field, giving one write per
      // edit.
      QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, index, edit, changed] {
        SANE_Int info = 0;
        changed(device_->SetString(index, edit->text().toStdString(), &info), info);
      });
      return edit;
    }
    case SANE_TYPE_BUTTON: {
      auto* button = new QPushButton(Text(d->title));
      QObject::connect(button, &QPushButton::clicked, button, [this, index, changed] {
        SANE_Int info = 0;
        changed(device_->Press(index, &info), info);
      });
      return button;
    }
    default:
      return nullptr;
  }
}

}  // namespace sanesource
