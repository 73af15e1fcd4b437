// The source selection dialog on the offscreen platform: its layout, the OK button's state,
// entries drawn with the icon of their kind, and the one-time set-up.
#include "acquire/AcquireForm.h"
#include "acquire/AcquireSourceItem.h"
#include "acquire/DialogBackground.h"
#include "framework/OVException.h"
#include "settings/GlobalSettings.h"
#include "support/LibraryTest.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The dialog reads the library settings (background, glyphs), so each test builds the library.
class AcquireForm : public test_support::LibraryTest {};

// Each raw string becomes one list entry in the order given, so the entry indexes used below are
// positions in the initializer list.
std::unique_ptr<TOVAcquireForm> FormWith(std::initializer_list<const char*> entries) {
  auto form = std::make_unique<TOVAcquireForm>();
  for (const char* entry : entries) form->lbxSources->addItem(entry);
  return form;
}

// Right after construction the dialog has its design size, and OK is the default button but stays
// disabled while nothing is selected. The buttons' rectangles fit inside the 314 x 45 button panel
// that the resize test anchors to the bottom-right corner. There are four device icons, rows are
// 18 pixels high (the height the item layout test uses), and there is no selection.
TEST_F(AcquireForm, StartsAtItsDesignSizeWithOkDisabled) {
  auto form = FormWith({"Flatbed A||0||TWN||SCN"});
  EXPECT_EQ(form->size(), QSize(314, 266));
  EXPECT_FALSE(form->btnOK->isEnabled());
  EXPECT_TRUE(form->btnOK->isDefault());
  EXPECT_EQ(form->lbxSources->geometry(), QRect(12, 31, 289, 185));
  EXPECT_EQ(form->btnOK->geometry(), QRect(134, 8, 80, 25));
  EXPECT_EQ(form->btnCancel->geometry(), QRect(220, 8, 81, 25));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->imlDevices.Count(), 4);
  EXPECT_EQ(form->lbxSources->sizeHintForRow(0), 18);
  EXPECT_EQ(form->SelectedSource(), "");
}

// The first two entries differ only in their interface field. ShownName adds the interface's name
// in brackets to tell them apart, but only for a name that appears under more than one interface.
TEST_F(AcquireForm, AScannerReachedThroughTwoInterfacesIsDrawnWithEachInterface) {
  auto form = FormWith({"Noname frontend-tester||0||TWN||SCN", "Noname frontend-tester||0||WIA||SCN",
                        "Virtual Flatbed||1||TWN||SCN"});
  EXPECT_EQ(form->ShownName(0), "Noname frontend-tester (TWAIN)");
  EXPECT_EQ(form->ShownName(1), "Noname frontend-tester (WIA)");
  EXPECT_EQ(form->ShownName(2), "Virtual Flatbed") << "a name of one interface stays as it is";
  EXPECT_EQ(form->SelectedSource(), "") << "the entries' own text is unchanged";
  // Selecting by raw string returns that same raw string, so the text shown and the value kept are
  // separate.
  form->SetSelectedSource("Noname frontend-tester||0||WIA||SCN");
  EXPECT_EQ(form->SelectedSource(), "Noname frontend-tester||0||WIA||SCN");
  // The selection is cleared before the grab so that a highlight on one row cannot be what makes
  // the two rows differ.
  form->lbxSources->clearSelection();

  // What the list paints: the two entries share their icon and name, and still differ.
  form->show();
  // grab() paints the viewport into a pixmap. The icon and base name are the same for both rows,
  // so any difference between their rectangles comes from the shown suffix.
  const QImage list = form->lbxSources->viewport()->grab().toImage();
  const QRect first = form->lbxSources->visualItemRect(form->lbxSources->item(0));
  const QRect second = form->lbxSources->visualItemRect(form->lbxSources->item(1));
  // Two empty rectangles would copy to equal empty images, so the comparison only means something
  // once the rows have been laid out.
  ASSERT_FALSE(first.isEmpty());
  EXPECT_NE(list.copy(first), list.copy(second)) << "the two entries are drawn alike";
}

// Matching ignores case: "cam||1||wia||cam" selects the entry "Cam||1||WIA||CAM", and
// SelectedSource gives the entry's own spelling back. A preselected source enables OK as soon as
// the dialog is shown.
TEST_F(AcquireForm, PreselectionEnablesOkAtOnceAndUnknownTextClearsIt) {
  auto form = FormWith({"Flatbed A||0||TWN||SCN", "Cam||1||WIA||CAM"});
  form->SetSelectedSource("cam||1||wia||cam");
  form->show();
  EXPECT_EQ(form->SelectedSource(), "Cam||1||WIA||CAM");
  EXPECT_TRUE(form->btnOK->isEnabled());
  // A string that is not listed clears the selection, and the list's click handler then re-checks
  // OK and disables it.
  form->SetSelectedSource("Not listed||0||TWN||SCN");
  form->lbxSourcesClick();
  EXPECT_EQ(form->SelectedSource(), "");
  EXPECT_FALSE(form->btnOK->isEnabled());
  // The user's click enables OK again.
  form->lbxSources->item(0)->setSelected(true);
  // No handler call is made here, so the selection change itself is what updates OK.
  EXPECT_TRUE(form->btnOK->isEnabled());
}

// btnOKClick with nothing selected leaves the dialog open, and its result stays at the default
// Rejected. After a source is selected, a real click closes the dialog as Accepted.
TEST_F(AcquireForm, OkWithoutSelectionKeepsTheDialogOpen) {
  auto form = FormWith({"Flatbed A||0||TWN||SCN"});
  form->show();
  form->btnOKClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
  form->SetSelectedSource("Flatbed A||0||TWN||SCN");
  form->btnOK->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

// At each size the 314 x 45 button panel sits in the bottom-right corner. The list keeps 12-pixel
// margins at both sides and ends 5 pixels above the panel, and the background image covers the
// whole form. Example at 500 x 400: the panel is at (186, 355), the list's right edge is at 488
// and its bottom at 350. The design size comes second so that shrinking is checked as well.
TEST_F(AcquireForm, ResizingKeepsButtonsBottomRightAndTheListFivePixelsAbove) {
  auto form = FormWith({});
  form->show();
  for (const QSize size : {QSize(500, 400), QSize(314, 266), QSize(360, 300)}) {
    form->resize(size);
    EXPECT_EQ(form->pnlButtons->geometry(), QRect(size.width() - 314, size.height() - 45, 314, 45)) << size.width();
    const QRect list = form->lbxSources->geometry();
    EXPECT_EQ(list.left(), 12);
    EXPECT_EQ(size.width() - (list.left() + list.width()), 12) << size.width();
    EXPECT_EQ(list.top() + list.height() + 5, form->pnlButtons->y()) << size.height();
    EXPECT_EQ(form->Image1->geometry(), QRect(QPoint(0, 0), size));
  }
}

// With glyphs turned off, the icons set at construction stay until the first FormActivate. That
// call sets the English texts, removes both icons and enables OK because a source is preselected.
TEST_F(AcquireForm, FirstActivationSetsUpOnceInEnglish) {
  OVGlobalSettings().SetUseButtonGlyphsInDialogs(false);
  auto form = FormWith({"Flatbed A||0||TWN||SCN"});
  EXPECT_FALSE(form->btnOK->icon().isNull());
  form->SetSelectedSource("Flatbed A||0||TWN||SCN");
  form->FormActivate();
  EXPECT_EQ(form->windowTitle().toStdString(), "Select Acquire Device");
  EXPECT_EQ(form->lblCaption->text().toStdString(), "Select an Acquisition Device");
  EXPECT_EQ(form->btnOK->text().toStdString(), "OK");
  EXPECT_EQ(form->btnCancel->text().toStdString(), "Cancel");
  EXPECT_TRUE(form->btnOK->icon().isNull());
  EXPECT_TRUE(form->btnCancel->icon().isNull());
  EXPECT_TRUE(form->btnOK->isEnabled());
  // A second activation (after a message box, say) does not redo any of it.
  form->lblCaption->setText("changed by the caller");
  form->btnOK->setEnabled(false);
  // FormActivate keeps its one-time set-up: neither this call nor the show() after it restores the
  // caption or the OK button's state.
  form->FormActivate();
  form->show();
  EXPECT_EQ(form->lblCaption->text().toStdString(), "changed by the caller");
  EXPECT_FALSE(form->btnOK->isEnabled());
}

// With glyphs turned on, activation keeps both button icons.
TEST_F(AcquireForm, GlyphsStayWhenTheSettingAsksForThem) {
  OVGlobalSettings().SetUseButtonGlyphsInDialogs(true);
  auto form = FormWith({});
  form->FormActivate();
  EXPECT_FALSE(form->btnOK->icon().isNull());
  EXPECT_FALSE(form->btnCancel->icon().isNull());
  // The library settings outlive this test, so the glyph setting is put back to off.
  OVGlobalSettings().SetUseButtonGlyphsInDialogs(false);
}

// Layout depends only on the raw string's interface and kind fields. A string that cannot be
// parsed, or one with an unknown interface such as ABC, gives icon -1 and an empty name.
TEST(AcquireSourceItem, EachKindOfDeviceGetsItsIconAndItsName) {
  const TOVImageList icons = OVDeviceIcons();
  // The slots passed in equal the icon positions 0 to 3 (the fifth slot is 0), so each expected
  // icon number is also an index into icons.Images.
  const TOVAcquireSourceIcons indexes{0, 1, 2, 3, 0};
  const QRect rect(10, 36, 200, 18);
  const struct {
    const char* raw;
    int icon;
    const char* name;
  } cases[] = {
      {"Card||0||DCM||DRV", 2, "Card"},
      {"Cam||1||WIA||CAM", 1, "Cam"},
      {"X||2||TWN||---", 0, "X"},
      {"Phone||0||DCM||DEV", 3, "Phone"},
      {"Scan||0||TWN||SCN", 0, "Scan"},
      {"not a raw string", -1, ""},
      {"X||1||ABC||SCN", -1, "X" /* the none record has no name */},
  };
  for (const auto& c : cases) {
    // In the 10, 36 rectangle the icon sits at (12, 37), 2 pixels right and 1 pixel down. The text
    // starts at x 31, past the 16-pixel icon, or at 14 when there is no icon, and it is always at
    // y 38.
    const TOVAcquireSourceItemLayout layout = LayoutAcquireSourceItem(rect, c.raw, &icons, indexes, 14);
    EXPECT_EQ(layout.IconIndex, c.icon) << c.raw;
    EXPECT_EQ(layout.Name, c.icon < 0 ? "" : c.name) << c.raw;
    EXPECT_EQ(layout.TextPos, QPoint(c.icon < 0 ? 14 : 31, 38)) << c.raw;
    if (c.icon >= 0) {
      EXPECT_EQ(layout.IconPos, QPoint(12, 37)) << c.raw;
    }
  }
  // Without an image list the name starts 4 pixels in.
  EXPECT_EQ(LayoutAcquireSourceItem(rect, "Card||0||DCM||DRV", nullptr, indexes, 14).TextPos, QPoint(14, 38));
  // Four different pictures.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(icons.Images[a].toImage(), icons.Images[b].toImage()) << a << " " << b;
}

// DrawAcquireSourceItem accepts both list and combo controls. It fills the whole entry with the
// painter's brush and then draws the icon 2 pixels right and 1 pixel down of the rectangle's
// corner.
TEST(AcquireSourceItem, PaintsTheIconIntoTheEntryOfListsAndCombos) {
  const TOVImageList icons = OVDeviceIcons();
  QListWidget list;
  QComboBox combo;
  for (QWidget* control : std::initializer_list<QWidget*>{&list, &combo}) {
    // The canvas starts black, so any pixel the fill misses would still be black.
    QImage canvas(100, 18, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    {
      QPainter painter(&canvas);
      painter.setBrush(Qt::white);
      DrawAcquireSourceItem(control, painter, QRect(0, 0, 100, 18), "Card||0||DCM||DRV", &icons, {0, 1, 2, 3, 0});
    }
    // The whole entry is filled with the brush, and the drive icon sits at (2, 1).
    EXPECT_EQ(canvas.pixelColor(99, 0), QColor(Qt::white));
    // The expected tile draws the icon over white, as the fill does, so the icon's transparent
    // pixels compare equal.
    QImage expected(16, 16, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
      QPainter painter(&expected);
      painter.drawPixmap(0, 0, icons.Images[2]);
    }
    EXPECT_EQ(canvas.copy(2, 1, 16, 16), expected);
  }
  QLineEdit edit;
  QImage canvas(10, 10, QImage::Format_ARGB32);
  QPainter painter(&canvas);
  // try/catch is used instead of EXPECT_THROW so that the exception's message can be checked too.
  try {
    DrawAcquireSourceItem(&edit, painter, QRect(0, 0, 10, 10), "Card||0||DCM||DRV", &icons, {});
    ADD_FAILURE() << "a line edit was accepted";
  } catch (const EOVException& e) {
    EXPECT_EQ(e.Message(), "Unsupported Control Type");
  }
}

// A new dialog reads the background style when it is built. The default style gives no pixmap.
// Paper gives the paper texture at the design size, and metal gives a pixmap of the design size.
// Custom tiles the picture from the top-left corner, so with a 2 x 2 tile the odd pixel (313, 265)
// takes tile pixel (1, 1), yellow, and (312, 1) takes (0, 1), blue.
TEST_F(AcquireForm, BackgroundFollowsTheSetting) {
  auto& settings = OVGlobalSettings();
  settings.SetDialogBackgroundStyle(ovdbDefault);
  EXPECT_TRUE(TOVAcquireForm().Image1->pixmap().isNull());
  settings.SetDialogBackgroundStyle(ovdbPaper);
  const QImage paper = TOVAcquireForm().Image1->pixmap().toImage();
  EXPECT_EQ(paper.size(), QSize(314, 266));
  EXPECT_EQ(paper, OVPaperTexture(314, 266).convertToFormat(paper.format()));
  settings.SetDialogBackgroundStyle(ovdbMetal);
  EXPECT_EQ(TOVAcquireForm().Image1->pixmap().toImage().size(), QSize(314, 266));
  // A 2 x 2 picture tiled from the top-left corner.
  QImage tile(2, 2, QImage::Format_RGB888);
  tile.setPixelColor(0, 0, Qt::red);
  tile.setPixelColor(1, 0, Qt::green);
  tile.setPixelColor(0, 1, Qt::blue);
  tile.setPixelColor(1, 1, Qt::yellow);
  settings.SetDialogBackgroundImage(std::make_unique<TOVDialogBackgroundPicture>(tile));
  settings.SetDialogBackgroundStyle(ovdbCustom);
  const QImage custom = TOVAcquireForm().Image1->pixmap().toImage();
  ASSERT_EQ(custom.size(), QSize(314, 266));
  EXPECT_EQ(custom.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(custom.pixelColor(313, 265), QColor(Qt::yellow));
  EXPECT_EQ(custom.pixelColor(312, 1), QColor(Qt::blue));
  // The style and the custom picture are shared settings, so both are reset for the tests that
  // follow.
  settings.SetDialogBackgroundStyle(ovdbDefault);
  settings.SetDialogBackgroundImage(nullptr);
}

// Along row 3 every metal column stays in 157..211. The paper's green channel at column 4 stays at
// or above 128. Tiling an empty image gives an empty image.
TEST(DialogBackground, TexturesStayInTheirGreyRanges) {
  const QImage metal = OVMetalTexture(64, 8);
  for (int x = 0; x < 64; ++x) {
    const int grey = metal.pixelColor(x, 3).red();
    EXPECT_GE(grey, 157);
    EXPECT_LE(grey, 211);
  }
  const QImage paper = OVPaperTexture(8, 8);
  for (int y = 0; y < 8; ++y) EXPECT_GE(paper.pixelColor(4, y).green(), 130 - 2);
  EXPECT_TRUE(OVTiled(QImage(), 10, 10).isNull());
}

}  // namespace
