// The engine against our own manager and the virtual scanner, configured per test in a
// temporary folder: what the scripted tests check in isolation must hold with the real
// parties too.
#include "AcquireTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"

#include <algorithm>

namespace {

class VirtualSourceTest : public acquiretest::VirtualScannerTest {
 protected:
  void SetUp() override {
    VirtualScannerTest::SetUp();
    // Sessions keep the manager and the proxy window for the next one, as the program does by default.
    OVGlobalSettings().SetReleaseTwainResources(false);
  }
  // A session opened up to state 4 on the selected source, as the entry points open it.
  bool Open(tgrec& g, TOVTwainParams& params) {
    OVTW_InitSession(g);
    g.PTwainShared = &params.TwainShared;
    g.TWParams = &params;
    g.TransferMode = tmBuffered;
    return OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, 0) && OVTW_OpenSource(g);
  }
  void Close(tgrec& g) {
    OVTW_CloseSource(g);
    OVTW_CloseSourceManager(g, 0);
    OVTW_UnloadSourceManager(g, false);
  }
};

TEST_F(VirtualSourceTest, TheParameterSetListsAndReadsTheConfiguredDevices) {
  UseDevices("[Glass One]\nresolutions = enumeration\n\n[Sheet Two]\nfeeder = yes\npages = 3\nduplex = yes\n");
  TOVTwainParams params;
  ASSERT_EQ(params.SourceCount(), 2);
  EXPECT_EQ(params.SourceName(0), "Glass One");
  EXPECT_EQ(params.SourceName(1), "Sheet Two");
  EXPECT_EQ(params.XResolution().Count(), 7);
  EXPECT_EQ(params.PixelType().CurrentValue(), TWPT_RGB);
  EXPECT_FALSE(params.DuplexSupported());
  EXPECT_TRUE(params.SelectSourceByName("sheet"));
  EXPECT_EQ(params.SelectedSource(), 1);
  EXPECT_TRUE(params.DuplexSupported());
  EXPECT_TRUE(params.FeederLoaded());
  EXPECT_TRUE(LogHas("Opening \"Sheet Two\""));
}

TEST_F(VirtualSourceTest, AMinusOneResolutionReadsAs300) {
  UseDevices("[Odd]\nxresolution = minus-one\n");
  TOVTwainParams params;
  ASSERT_EQ(params.XResolution().Count(), 1);
  EXPECT_EQ(params.XResolution().Items(0), 300);
  EXPECT_EQ(params.XResolution().CurrentValue(), 300);
}

TEST_F(VirtualSourceTest, UpdateReachesTheDeviceAndKeepsTheChangesForTheNextAcquisition) {
  UseDevices("[Glass]\nresolutions = enumeration\n");
  TOVTwainParams params;
  TOVDoubleList& x = params.XResolution();
  const double other = x.CurrentValue() == 600 ? 300 : 600;
  x.SetCurrentValue(other);
  params.Update();
  EXPECT_EQ(params.XResolution().CurrentValue(), other);  // read back from the device
  EXPECT_EQ(params.XResolution().Changed(), TOVListChanges{ovlCurrentValue});

  // The next acquisition applies the set again: the kept mark sends the change once more.
  OVTW_SetLogFile((fFolder / "engine.log").string());
  tgrec g;
  ASSERT_TRUE(Open(g, params));
  OVTW_SetCapabilities(g);
  EXPECT_TRUE(LogHas("OVTW_SetCapabilities : ICAP_XRESOLUTION"));
  Close(g);
}

TEST_F(VirtualSourceTest, UpdateFollowedByAnAcquisitionSendsTheSameListsAgain) {
  UseDevices("[Glass]\nresolutions = enumeration\n");
  TOVTwainParams params;
  params.SetVisibleDialog(false);
  params.XResolution().SetCurrentValue(50);
  params.YResolution().SetCurrentValue(50);
  params.Update();
  OVTW_SetLogFile((fFolder / "engine.log").string());
  TOVBitmap bitmap;
  TIOParams io;
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, &params, false, 0, &params.TwainShared, nullptr, &io, {}));
  EXPECT_TRUE(LogHas("OVTW_SetCapabilities : ICAP_XRESOLUTION"));
  EXPECT_TRUE(LogHas("OVTW_SetCapabilities : ICAP_YRESOLUTION"));
  EXPECT_FALSE(LogHas("OVTW_SetCapabilities : ICAP_BRIGHTNESS"));  // unchanged lists are not sent
  EXPECT_EQ(bitmap.Width(), 425);                                  // 8.5 inches at the 50 dpi that was sent
}

TEST_F(VirtualSourceTest, AnAcquisitionInCompatibilityModeNegotiatesNothing) {
  UseDevices("[Glass]\n");
  TOVTwainParams params;
  params.SetVisibleDialog(false);
  params.SetCompatibilityMode(true);
  params.GetFromScanner();
  OVTW_SetLogFile((fFolder / "engine.log").string());
  TOVBitmap bitmap;
  TIOParams io;
  OVTW_Acquire(&bitmap, false, &params, false, 0, &params.TwainShared, nullptr, &io, {});
  EXPECT_TRUE(params.FileTransfer());  // the acquisition turns file transfer on for good
  const auto lines = LogLines();
  const auto start = std::find(lines.begin(), lines.end(), "OVTW_SetCapabilities");
  ASSERT_NE(start, lines.end());
  ASSERT_NE(start + 1, lines.end());
  EXPECT_EQ(*(start + 1), "OVTW_SetCapabilities : end");
}

TEST_F(VirtualSourceTest, AVanillaDeviceMakesBlackAndWhiteInverted) {
  UseDevices("[Plain]\n\n[Vanilla]\npixel_flavor = vanilla\n");
  for (int index : {0, 1}) {
    TOVTwainParams params;
    params.SetSelectedSource(index);
    tgrec g;
    ASSERT_TRUE(Open(g, params));
    OVTW_SetCapabilities(g);
    EXPECT_EQ(g.BWToInvert, index == 1);
    EXPECT_EQ(g.TransferMode, tmBuffered);  // the device offers and keeps memory transfer
    Close(g);
  }
}

TEST_F(VirtualSourceTest, ARefusedEnableIsTheSessionsFirstError) {
  UseDevices("[Stubborn]\nenable = refuse\n");
  TOVTwainParams params;
  tgrec g;
  ASSERT_TRUE(Open(g, params));
  EXPECT_FALSE(OVTW_EnableSource(g, 0));
  EXPECT_EQ(g.nState, 4);
  EXPECT_EQ(g.nErrDetail, ED_DS_FAILURE);
  EXPECT_EQ(g.nErrRC, TWRC_FAILURE);
  // The condition the device reports for the refusal, asked of the source in state 4.
  EXPECT_TRUE(g.nErrCC == TWCC_OPERATIONERROR || g.nErrCC == TWCC_BUMMER) << g.nErrCC;
  EXPECT_EQ(params.LastError, TWRC_FAILURE);
  EXPECT_EQ(params.LastErrorStr, "General failure. Unload Source immediately.");
  Close(g);
}

TEST_F(VirtualSourceTest, ADeviceThatThrowsAndLacksCapabilitiesLeavesTheFallbacks) {
  UseDevices("[Broken]\nthrow_on = 0x0102\nmissing = 0x1108, 0x1121\n");
  TOVTwainParams params;
  params.SetAcquireFrameEnabled(true);
  EXPECT_EQ(params.Gamma(), 2.2);
  EXPECT_EQ(params.Rotation().RangeMax(), 0);       // cleared: the device does not know it
  EXPECT_EQ(params.Brightness().RangeMax(), 1000);  // read: the device knows it
  EXPECT_EQ(params.AcquireFrame(2), 0);             // the layout call threw
  EXPECT_TRUE(LogHas("GetAcquireFrame : FAILED!"));
  EXPECT_GT(LogCountPrefix("OVTW_DS : Exception -> "), 0);
}

TEST_F(VirtualSourceTest, PrivateSettingsTravelBackToTheDevice) {
  UseDevices("[Glass]\n");
  TOVTwainParams params;
  tgrec g;
  ASSERT_TRUE(Open(g, params));
  ASSERT_TRUE(OVTW_SaveSourceSettings(g));
  EXPECT_GT(params.SourceSettings().Size(), 0);
  Close(g);
  tgrec h;
  ASSERT_TRUE(Open(h, params));  // restores them; the device accepts its own bytes
  EXPECT_EQ(params.LastError, 0);
  Close(h);
}

}  // namespace
