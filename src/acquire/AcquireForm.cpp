/*
 * Builds the device-picker dialog in code at fixed geometry, with a delegate that draws each entry
 * through DrawAcquireSourceItem and an OK button enabled only while an entry is selected.
 * FormActivate runs once, on first activation or on show: it sets the texts, drops button glyphs
 * when settings say so, lays out the controls and syncs OK with any selection set before showing.
 * ShownName re-parses the whole list on each call, since distinct names depend on every entry.
 * Resizing stretches the background and re-anchors the button panel and list.
 */
#include "acquire/AcquireForm.h"

#include "acquire/AcquireSourceItem.h"
#include "acquire/AcquireSourceNames.h"
#include "acquire/AcquireSourceText.h"
#include "framework/OVException.h"
#include "acquire/DialogBackground.h"
#include "framework/MessagePump.h"
#include "settings/GlobalSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include <vector>

namespace {

// The words of the dialog in the library's language table (English).
std::string Word(int id) {
  switch (id) {
    case 3:
      return "OK";
    case 4:
      return "Cancel";
    case 149:
      return "Select Acquire Device";
    case 150:
      return "Select an Acquisition Device";
    default:
      // Any other id gives an empty string.
      return {};
  }
}

// Paints each list entry as a device: fixed height, icon and name.
class SourceItemDelegate : public QStyledItemDelegate {
 public:
  // Parenting to the list widget lets Qt delete the delegate with it; the form reference gives
  // paint access to ShownName and the icon list.
  SourceItemDelegate(TOVAcquireForm& form) : QStyledItemDelegate(form.lbxSources), fForm(form) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Keeps the default width but a fixed row height, matching setUniformItemSizes on the list.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TOVAcquireForm::kItemHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Saving and restoring keeps this entry's brush, pen and font from carrying over to the next
    // entry painted.
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    painter->setBrush(selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    painter->setFont(option.font);
    // Computed per paint, so each painted row parses every entry in the list.
    const std::string shown = fForm.ShownName(index.row());
    DrawAcquireSourceItem(fForm.lbxSources, *painter, option.rect, index.data().toString().toStdString(),
                          &fForm.imlDevices, TOVAcquireSourceIcons{0, 1, 2, 3, 0}, &shown);
    painter->restore();
  }

 private:
  TOVAcquireForm& fForm;
};

}  // namespace

TOVAcquireForm::TOVAcquireForm(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(QFont("Tahoma", 8));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);
  setWindowTitle("Select Acquire Device");

  // The background label is created first, so the widgets created after it draw above it.
  Image1 = new QLabel(this);
  Image1->setGeometry(0, 0, kClientWidth, kClientHeight);

  lblCaption = new QLabel("Select an acquisition device:", this);
  lblCaption->move(12, 10);

  lbxSources = new QListWidget(this);
  lbxSources->setGeometry(12, 31, 289, 185);
  lbxSources->setUniformItemSizes(true);
  lbxSources->setItemDelegate(new SourceItemDelegate(*this));

  pnlButtons = new QWidget(this);
  pnlButtons->setGeometry(0, 220, 314, 45);
  btnOK = new QPushButton("OK", pnlButtons);
  btnOK->setGeometry(134, 8, 80, 25);
  btnOK->setDefault(true);
  // OK stays disabled until lbxSourcesClick sees a selection.
  btnOK->setEnabled(false);
  btnOK->setIcon(QIcon(OVOkGlyph()));
  btnCancel = new QPushButton("Cancel", pnlButtons);
  btnCancel->setGeometry(220, 8, 81, 25);
  btnCancel->setIcon(QIcon(OVCancelGlyph()));

  setTabOrder(lbxSources, btnOK);
  setTabOrder(btnOK, btnCancel);
  lbxSources->setFocus();

  imlDevices = OVDeviceIcons();

  connect(lbxSources, &QListWidget::itemSelectionChanged, this, [this] { lbxSourcesClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Runs after Image1 has its size, so the background is rendered to match it.
  FormCreate();
}

TOVAcquireForm::~TOVAcquireForm() = default;

void TOVAcquireForm::FormCreate() {
  fHaveActivated = false;
  const QImage background = OVDialogBackground(Image1->width(), Image1->height());
  // A null background leaves the label without a picture.
  if (!background.isNull()) Image1->setPixmap(QPixmap::fromImage(background));
}

std::string TOVAcquireForm::SelectedSource() const {
  const QList<QListWidgetItem*> selected = lbxSources->selectedItems();
  // The first selected entry's text, or empty with no selection.
  return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

void TOVAcquireForm::SetSelectedSource(const std::string& value) {
  // Clearing first means an empty or unmatched value leaves nothing selected.
  lbxSources->clearSelection();
  lbxSources->setCurrentItem(nullptr);
  if (value.empty()) return;
  const QString wanted = QString::fromStdString(value);
  for (int i = 0; i < lbxSources->count(); ++i) {
    // The first case-insensitive match wins.
    if (lbxSources->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
      lbxSources->setCurrentRow(i);
      lbxSources->item(i)->setSelected(true);
      return;
    }
  }
}

std::string TOVAcquireForm::ShownName(int row) const {
  if (row < 0 || row >= lbxSources->count()) return {};
  std::vector<TOVAcquireSource> sources;
  for (int i = 0; i < lbxSources->count(); ++i) {
    try {
      // Every entry is parsed because telling names apart needs the whole list.
      sources.push_back(StrToAcquireSource(lbxSources->item(i)->text().toStdString()));
    } catch (const EOVException&) {
      // An unparsable entry still takes a slot, so the vector stays aligned with list rows.
      sources.emplace_back();  // drawn as an empty entry
    }
  }
  // Indexed by row, which the checks above keep within the list.
  return DistinctSourceNames(sources)[static_cast<std::size_t>(row)];
}

void TOVAcquireForm::UpdateLanguage() {
  setWindowTitle(QString::fromStdString(Word(149)));
  lblCaption->setText(QString::fromStdString(Word(150)));
  lblCaption->adjustSize();
  btnOK->setText(QString::fromStdString(Word(3)));
  btnCancel->setText(QString::fromStdString(Word(4)));
}

void TOVAcquireForm::FormActivate() {
  // Show and each activation both call this; the flag makes it run only once.
  if (fHaveActivated) return;
  fHaveActivated = true;
  UpdateLanguage();
  ProcessMessages();
  // Glyphs set in the constructor are removed when the global setting turns them off.
  if (!OVGlobalSettings().UseButtonGlyphsInDialogs()) {
    btnOK->setIcon(QIcon());
    btnCancel->setIcon(QIcon());
  }
  ArrangeControls();
  // Syncs OK with a selection made before the dialog was shown, such as by SetSelectedSource.
  lbxSourcesClick();
}

void TOVAcquireForm::ArrangeControls() {
  const int clientWidth = width(), clientHeight = height();
  // Anchors the panel to the bottom-right and fills the rest with the list, equal side margins and
  // a 5-pixel gap: at 314 by 266 the panel goes to y 221 and the list becomes 290 by 185.
  pnlButtons->move(clientWidth - pnlButtons->width(), clientHeight - pnlButtons->height());
  const int listLeft = lbxSources->x(), listTop = lbxSources->y();
  lbxSources->resize(clientWidth - 2 * listLeft, pnlButtons->y() - listTop - 5);
}

void TOVAcquireForm::lbxSourcesClick() { btnOK->setEnabled(!SelectedSource().empty()); }

void TOVAcquireForm::btnOKClick() {
  // Without a selection the dialog stays open.
  if (SelectedSource().empty()) return;
  accept();
}

void TOVAcquireForm::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the dialog keeps its position.
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

bool TOVAcquireForm::event(QEvent* e) {
  // Activation runs the handler before the base class handles the event.
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QDialog::event(e);
}

void TOVAcquireForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreOnScreen();
  // Some platforms (the offscreen one among them) never activate a window: showing counts.
  FormActivate();
}

void TOVAcquireForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The background label follows the dialog's size before the controls are re-laid.
  Image1->setGeometry(0, 0, width(), height());
  FormResize();
}
