/*
 * Checks the process-wide settings object: its default values, that one instance is shared until
 * DestroySingletonInstance and that a new one starts again from defaults, and the clamping and
 * fallbacks some getters apply. The fixture destroys any instance before and after each test, so
 * the first OVGlobalSettings() call in a test creates one. MachineIsMeasuredAtCreation depends on
 * that, since display metrics are read when the instance is made. A language change walks the
 * components owned by Application(), which TearDown frees. English detection is driven through the
 * LC_ALL, LC_MESSAGES and LANG variables.
 */
#include "settings/GlobalSettings.h"

#include "framework/Component.h"
#include "framework/LanguageUpdate.h"
#include "platform/SystemInfo.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

namespace {

using test_support::ScopedEnv;

// Every test starts from a fresh instance and leaves none behind.
class GlobalSettings : public ::testing::Test {
 protected:
  // Without this, a value set by an earlier test, such as the DPI changed in SingletonLifecycle,
  // would still be seen here.
  void SetUp() override { TOVOlvarnGlobalSettings::DestroySingletonInstance(); }
  void TearDown() override {
    TOVOlvarnGlobalSettings::DestroySingletonInstance();
    // Frees the components created with new under Application() in the language test; no other
    // code shown here deletes them.
    Application().DestroyComponents();
  }
};

TEST_F(GlobalSettings, DefaultsOfTheLibrarySettings) {
  const TOVOlvarnGlobalSettings& s = OVGlobalSettings();
  // Every value is widened to long long so that enums, flags and numbers fit one table and one
  // comparison loop.
  struct Case {
    const char* name;
    long long actual;
    long long expected;
  };
  const Case cases[] = {
      {"DefMinFileSize", s.DefMinFileSize(), -1},
      {"AutoLocateOnDisk", s.AutoLocateOnDisk(), 1},
      {"AutoFragmentBitmap", s.AutoFragmentBitmap(), 1},
      {"DefaultDPIX", s.DefaultDPIX(), 300},
      {"DefaultDPIY", s.DefaultDPIY(), 300},
      {"RedToGrayCoef", s.RedToGrayCoef(), 21},
      {"GreenToGrayCoef", s.GreenToGrayCoef(), 71},
      {"BlueToGrayCoef", s.BlueToGrayCoef(), 8},
      {"UseCMYKProfile", s.UseCMYKProfile(), 1},
      {"DefaultResampleFilter", s.DefaultResampleFilter(), rfFastLinear},
      {"ApplyColorProfileOnRendering", s.ApplyColorProfileOnRendering(), 1},
      {"ReleaseTwainResources", s.ReleaseTwainResources(), 0},
      {"TwainTransferBufferSize", s.TwainTransferBufferSize(), 1048576},
      {"TwainCropBufferedTransferedImage", s.TwainCropBufferedTransferedImage(), 1},
      {"ModelessSelectTwainSource", s.ModelessSelectTwainSource(), 0},
      {"IsInsideTwain", s.IsInsideTwain(), 0},
      {"MsgLanguage", s.MsgLanguage(), msSystem},
      {"MinZoomDisplayGrid", s.MinZoomDisplayGrid(), 400},
      {"GridMajorStep", s.GridMajorStep(), 0},
      {"GridPen.Width", s.GridPen().Width, 1},
      {"DialogBackgroundStyle", s.DialogBackgroundStyle(), ovdbDefault},
      {"DefaultPreviewsZoomFilter", s.DefaultPreviewsZoomFilter(), rfFastLinear},
      {"DefaultRotateAntiAlias", s.DefaultRotateAntiAlias(), ovrFast},
      {"PanZoomQualityFilter", s.PanZoomQualityFilter(), rfNone},
      {"EnableCMS", s.EnableCMS(), 0},
      {"UseGDIPlus", s.UseGDIPlus(), 1},
      {"ImageProcMaxThreads", s.ImageProcMaxThreads(), 4},
      {"ImageProcThreadsMinSize", s.ImageProcThreadsMinSize(), 65536},
      {"BufferedReadStreamSize", s.BufferedReadStreamSize(), 1024},
      {"DefaultCoresCount", s.DefaultCoresCount(), -1},
      {"UseRelativeStreams", s.UseRelativeStreams(), 0},
      {"CameraRawEngine", s.CameraRawEngine(), ovcrAuto},
      {"OpSys", s.OpSys(), ovosUnknown},
      {"UnicodeOS", s.UnicodeOS(), 1},
  };
  // The setting's name is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // Strings and the pointer do not fit the table, so they are checked on their own.
  EXPECT_EQ(s.DefTempPath(), "");
  EXPECT_EQ(s.WICFileTypes(), "");
  EXPECT_EQ(s.DialogBackgroundImage(), nullptr);
}

TEST_F(GlobalSettings, DefaultsOfTheOtherSubsystems) {
  TOVOlvarnGlobalSettings& s = OVGlobalSettings();
  EXPECT_EQ(s.PreviewImageBackgroundStyle(), ovbsSolid);
  EXPECT_EQ(s.PreviewImageBackgroundColor(), clBtnFace);
  EXPECT_EQ(s.PreviewAdditionalMultipageExts(), "mpg,mpeg,wmv,avi");
  EXPECT_EQ(s.DefaultPreviewHistogramScale(), ovhsLinearClipped);
  EXPECT_EQ(s.MViewExplorerThumbnailExts(),
            "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;");
  EXPECT_EQ(s.GuidelineCount(), 5);
  EXPECT_EQ(s.SelectionGridColor(), 10526880u);
  EXPECT_EQ(s.CustomHintTimeout(), 10000);
  EXPECT_EQ(s.MaxImageEMFSize(), 8000);
  EXPECT_EQ(s.ObjectsTIFFTag(), 40101);
  EXPECT_EQ(s.ColorReductionAlgorithm(), -1);
  EXPECT_EQ(s.ColorReductionQuality(), -1);
  EXPECT_EQ(s.EXIFInteroperabilityIndexUsage(), oviiApplyAndReset);
  EXPECT_EQ(s.EXIFMakerNotesHandling(), ovmhDecodeOrDiscardRaw);
  EXPECT_DOUBLE_EQ(s.PrintDialogMarginsIncrement(), 0.01);
  EXPECT_EQ(s.TransitionsDrawShape(), ovsStar6);
  EXPECT_EQ(s.JPEG2000SliceMemoryThreshold(), 300000000);
  EXPECT_EQ(s.ProxyPassword(), "");
  EXPECT_EQ(s.MinimumRawEmbeddedJpegHeight(), 800);
  EXPECT_EQ(s.MinimumRawEmbeddedJpegWidth(), 800);
  EXPECT_EQ(s.OpenDialogMaxMultiSelFiles(), 1000);
  EXPECT_EQ(s.ThumbnailSize(), 250);
  EXPECT_EQ(s.DefaultLayerShape(), ovsEllipse);
  EXPECT_EQ(s.LayerCurveQuality(), 4);
  EXPECT_EQ(s.LayerShadowAlphaThreshold(), 50);
  EXPECT_EQ(s.LayerRotationGripMaxDist(), 70);
  EXPECT_TRUE(s.UTF8EncodeImagingAnnot());
  EXPECT_EQ(s.DefaultMeasureUnit(), ovuPixels);
  EXPECT_EQ(s.MeasureDecimalPlaces(), 2);

  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s.WordTransitionParams(), (TOVWordTransitionParams{"A", "Arial", 1, 200}));
  EXPECT_EQ(s.HintStyle(), (TOVHintStyle{cl3DDkShadow, clWhite, 128}));
  EXPECT_EQ(s.IOParamDefaults().JPEG_Quality, 80);
  EXPECT_TRUE(s.IOParamDefaults().RAW_QuickInterpolate);
  EXPECT_FALSE(s.IOParamDefaults().PSD_LoadLayers);
  // There is one name per unit from index 0 through ovuMiles, so ovuMiles is taken as the last
  // unit and each unit indexes its own name.
  ASSERT_EQ(s.MeasureUnitNames().size(), static_cast<std::size_t>(ovuMiles) + 1);
  EXPECT_EQ(s.MeasureUnitNames()[ovuPixels], "pixels");
  EXPECT_EQ(s.MeasureUnitNames()[ovuMicrometers], "microns");
  EXPECT_EQ(s.MeasureUnitNames()[ovuMiles], "miles");
  ASSERT_EQ(s.MemoShortCuts().size(), 12u);
  EXPECT_EQ(s.MemoShortCuts().front(), 0x4000 | 'L');
  EXPECT_EQ(s.MemoShortCuts().back(), 0x4000 | 'G');
}

TEST_F(GlobalSettings, SingletonLifecycle) {
  // SetUp has destroyed any instance, so none exists until OVGlobalSettings() makes one.
  EXPECT_FALSE(TOVOlvarnGlobalSettings::HasInstance());
  TOVOlvarnGlobalSettings& first = OVGlobalSettings();
  EXPECT_EQ(&first, &OVGlobalSettings());
  first.SetDefaultDPIX(150);
  first.SetIsInsideTwain(true);
  EXPECT_EQ(OVGlobalSettings().DefaultDPIX(), 150);

  // A new instance made after destruction shows the defaults again, not the 150 and true set on
  // the first one.
  TOVOlvarnGlobalSettings::DestroySingletonInstance();
  EXPECT_FALSE(TOVOlvarnGlobalSettings::HasInstance());
  TOVOlvarnGlobalSettings& second = OVGlobalSettings();
  EXPECT_EQ(second.DefaultDPIX(), 300);
  EXPECT_FALSE(second.IsInsideTwain());
  TOVOlvarnGlobalSettings::DestroySingletonInstance();
  TOVOlvarnGlobalSettings::DestroySingletonInstance();  // twice is harmless
}

TEST_F(GlobalSettings, ImageProcMaxThreadsIsAtLeastOne) {
  struct Case {
    int written;
    int read;
  };
  // Zero and negative counts read back as 1; positive counts are kept as written.
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{8, 8}}) {
    OVGlobalSettings().SetImageProcMaxThreads(c.written);
    EXPECT_EQ(OVGlobalSettings().ImageProcMaxThreads(), c.read) << c.written;
  }
}

// A settings image that reports only a fixed size, which is all the background style check reads.
class FixedSizeImage : public TOVSettingsImage {
 public:
  FixedSizeImage(int width, int height) : width_(width), height_(height) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }

 private:
  int width_, height_;
};

TEST_F(GlobalSettings, CustomDialogBackgroundNeedsANonEmptyImage) {
  TOVOlvarnGlobalSettings& s = OVGlobalSettings();
  // The style is set only once here; the loop below never sets it again.
  s.SetDialogBackgroundStyle(ovdbCustom);
  EXPECT_EQ(s.DialogBackgroundStyle(), ovdbDefault);  // no image at all
  struct Case {
    int width, height;
    TOVDialogBackgroundStyle read;
  };
  for (const Case c :
       {Case{0, 10, ovdbDefault}, Case{10, 0, ovdbDefault}, Case{1, 1, ovdbCustom}, Case{64, 32, ovdbCustom}}) {
    s.SetDialogBackgroundImage(std::make_unique<FixedSizeImage>(c.width, c.height));
    // Custom is reported only while the image has both width and height above zero: 0×10 and 10×0
    // read as default, 1×1 as custom. The stored choice survives those reads, since custom comes
    // back as soon as a non-empty image is given.
    EXPECT_EQ(s.DialogBackgroundStyle(), c.read) << c.width << "x" << c.height;
  }
  s.SetDialogBackgroundImage(nullptr);
  EXPECT_EQ(s.DialogBackgroundStyle(), ovdbDefault);
  // The other styles never depend on the image.
  s.SetDialogBackgroundStyle(ovdbMetal);
  EXPECT_EQ(s.DialogBackgroundStyle(), ovdbMetal);
}

class LanguageAware : public TComponent, public IOVLanguageUpdate {
 public:
  explicit LanguageAware(TComponent* owner) : TComponent(owner) {}
  void UpdateLanguage() override { ++updates; }
  int updates = 0;
};

TEST_F(GlobalSettings, MsgLanguageChangeReachesNestedOwnedComponents) {
  // Ownership runs Application → form → plainPanel → nested; TearDown frees these components, not
  // this test.
  auto* form = new LanguageAware(&Application());
  auto* plainPanel = new TComponent(form);
  auto* nested = new LanguageAware(plainPanel);  // below a component without the interface
  LanguageAware unowned(nullptr);                // not owned by the application

  OVGlobalSettings().SetMsgLanguage(msGerman);
  EXPECT_EQ(OVGlobalSettings().MsgLanguage(), msGerman);
  // form and nested are each updated exactly once, so the walk passes through plainPanel, which
  // lacks the interface, without updating either of them twice.
  EXPECT_EQ(form->updates, 1);
  EXPECT_EQ(nested->updates, 1);
  // unowned has no owner, so it lies outside the tree and is never updated.
  EXPECT_EQ(unowned.updates, 0);

  OVGlobalSettings().SetMsgLanguage(msGerman);  // same value: no walk
  EXPECT_EQ(nested->updates, 1);
  OVGlobalSettings().SetMsgLanguage(msEnglish);
  EXPECT_EQ(nested->updates, 2);
}

TEST_F(GlobalSettings, MsgLanguageIsEnglish) {
  // LC_ALL and LC_MESSAGES are cleared for the loop so that LANG alone decides the system
  // language.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  struct Case {
    TOVMsgLanguage language;
    const char* systemLang;
    bool english;
  };
  // An explicit language wins over LANG. Under msSystem, en_GB, a bare en and C count as English
  // while eng_XX does not, so a name that merely starts with en is not enough.
  const Case cases[] = {
      {msEnglish, "de_DE.UTF-8", true},
      {msGerman, "en_US.UTF-8", false},
      {msSystem, "en_GB.UTF-8", true},
      {msSystem, "en", true},
      {msSystem, "C", true},
      {msSystem, "de_DE.UTF-8", false},
      {msSystem, "eng_XX", false},
      {msSystem, "fr_FR", false},
  };
  for (const Case& c : cases) {
    ScopedEnv lang("LANG", c.systemLang);
    OVGlobalSettings().SetMsgLanguage(c.language);
    EXPECT_EQ(OVGlobalSettings().MsgLanguage_IsEnglish(), c.english)
        << static_cast<int>(c.language) << " " << c.systemLang;
  }
  // LC_ALL outranks LANG.
  ScopedEnv lang("LANG", "en_US.UTF-8");
  ScopedEnv allGerman("LC_ALL", "de_DE.UTF-8");
  OVGlobalSettings().SetMsgLanguage(msSystem);
  EXPECT_FALSE(OVGlobalSettings().MsgLanguage_IsEnglish());
}

TEST_F(GlobalSettings, ActiveCameraRawEngine) {
  struct Case {
    TOVCameraRawEngine chosen, active;
  };
  // Only ovcrAuto is resolved, here to ovcrWIC; an explicit engine is returned as chosen.
  for (const Case c :
       {Case{ovcrAuto, ovcrWIC}, Case{ovcrLibRaw, ovcrLibRaw}, Case{ovcrWIC, ovcrWIC}, Case{ovcrDCRaw, ovcrDCRaw}}) {
    OVGlobalSettings().SetCameraRawEngine(c.chosen);
    EXPECT_EQ(OVGlobalSettings().ActiveCameraRawEngine(), c.active) << static_cast<int>(c.chosen);
  }
}

TEST_F(GlobalSettings, MachineIsMeasuredAtCreation) {
  platform::DisplayMetrics display;
  display.colorBits = 16;
  display.dpiX = 120;
  display.dpiY = 144;
  display.edgeX = 3;
  display.edgeY = 4;
  display.borderX = 5;
  display.borderY = 6;
  display.verticalScrollBarWidth = 19;
  display.horizontalScrollBarHeight = 21;
  display.remoteSession = true;
  // The metrics are set before this test's first OVGlobalSettings() call, which creates the
  // instance.
  ASSERT_TRUE(platform::SetDisplayMetrics(display));
  const TOVOlvarnGlobalSettings& s = OVGlobalSettings();
  // The metrics are restored right after creation, so the reads below can only pass if the values
  // were taken when the instance was made.
  platform::SetDisplayMetrics(platform::DisplayMetrics{});
  EXPECT_EQ(s.SystemColors(), 16);
  EXPECT_EQ(s.SystemDPIX(), 120);
  EXPECT_EQ(s.SystemDPIY(), 144);
  EXPECT_EQ(s.EdgeX(), 3);
  EXPECT_EQ(s.EdgeY(), 4);
  EXPECT_EQ(s.BorderX(), 5);
  EXPECT_EQ(s.BorderY(), 6);
  EXPECT_EQ(s.VScrollWidth(), 21);   // the horizontal bar's height
  EXPECT_EQ(s.HScrollHeight(), 19);  // the vertical bar's width
  EXPECT_TRUE(s.IsRemoteSession());
  // Measured once: a later change of the display does not reach this instance.
  EXPECT_EQ(OVGlobalSettings().SystemDPIX(), 120);
}

TEST_F(GlobalSettings, CoreCountIsTheSystemsOnlineProcessors) {
  // The expected count is the number of online processors reported by sysconf.
  EXPECT_EQ(OVGlobalSettings().CoreCount(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
