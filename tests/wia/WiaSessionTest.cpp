// The session side of the engine: device list, connections, dialogs, events, item tree.
#include "WiaTestSupport.h"
#include "acquire/AcquireParams.h"
#include "bitmap/Bitmap.h"
#include "framework/Component.h"
#include "io/OlvarnIO.h"
#include "support/ScopedEnv.h"
#include "wia/WiaOwner.h"

#include <gtest/gtest.h>

namespace {

using namespace wia_test;
using fake_wia::FakeItem;

// Two devices differ only in case. The lookup ignores case and returns the first match, so both
// "SCANNER" and "scanner" give 0, while the prefix "Scan" and the empty name give -1.
TEST_F(WiaEngineTest, NamesAreFoundWithoutRegardToCaseFirstMatchWinning) {
  service->AddDevice("Scanner");
  service->AddDevice("scanner");
  struct Case {
    const char* name;
    int index;
  };
  for (const Case& c : {Case{"SCANNER", 0}, Case{"scanner", 0}, Case{"Scan", -1}, Case{"", -1}})
    EXPECT_EQ(Engine().SourceNameToIndex(c.name), c.index) << c.name;
  // Connecting by a name that matches no device fails, and so does connecting by the empty name.
  EXPECT_FALSE(Engine().ConnectTo(std::string()));
  EXPECT_FALSE(Engine().ConnectTo(std::string("Camera")));
}

TEST_F(WiaEngineTest, DeviceRecordsExistOnlyInsideTheList) {
  service->AddDevice("A");
  service->AddDevice("B");
  TOVWia& wia = Engine();
  ASSERT_EQ(wia.DevicesInfoCount(), 2);
  // Valid indexes run from 0 to DevicesInfoCount() - 1. The count itself and any negative index
  // give nullptr rather than a record.
  EXPECT_EQ(wia.GetDevicesInfo(wia.DevicesInfoCount()), nullptr);
  EXPECT_EQ(wia.GetDevicesInfo(-1), nullptr);
  ASSERT_NE(wia.GetDevicesInfo(1), nullptr);
  // Index 1 is the second device added, so its record carries the name "B" and the ID "fake:1".
  EXPECT_EQ(wia.GetDevicesInfo(1)->Name, "B");
  EXPECT_EQ(wia.GetDevicesInfo(1)->Vendor, "Fake Vendor");
  EXPECT_EQ(wia.GetDevicesInfo(1)->ID, "fake:1");
}

TEST_F(WiaEngineTest, DeviceTypeComesFromTheHighWordAndUnknownTypesAreScanners) {
  struct Case {
    wia::LONG type;
    TOVWiaDeviceType expected;
  };
  // Types 4 and 0 are neither camera nor video, and like type 1 they map to ovwScanner.
  const Case cases[] = {
      {1, ovwScanner}, {2, ovwDigitalCamera}, {3, ovwStreamingVideo}, {4, ovwScanner}, {0, ovwScanner}};
  // Each case packs its type into the high word with 7 as the low word, so only the high word can
  // decide the result. Devices are added in case order, so device i is checked against cases[i].
  for (const Case& c : cases) service->AddDevice("d", wia::MAKE_STIDEVICE_TYPE(c.type, 7));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Engine().GetDevicesInfo(static_cast<int>(i))->DeviceType, cases[i].expected) << "type " << cases[i].type;
}

TEST_F(WiaEngineTest, CountingConnectsToTheFirstDeviceAndConnectingElsewhereReplacesTheTree) {
  AddFlatbed("First");
  service->AddDevice("Second").root->AddChild(wia::WiaItemTypeFolder, "Empty folder");
  TOVWia& wia = Engine();
  // No device is connected until the list is needed. Asking for DevicesInfoCount connects to
  // device 0 as a side effect, and the next assertions check that.
  EXPECT_EQ(wia.Device(), nullptr);
  EXPECT_EQ(wia.DevicesInfoCount(), 2);
  ASSERT_NE(wia.Device(), nullptr);
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 0);
  // The item property comes from the flatbed's image item, named "Flatbed", not from the device
  // name "First".
  EXPECT_EQ(wia.GetItemProperty(wia::WIA_IPA_ITEM_NAME).ToString(), "Flatbed");

  // Connecting to index 1 replaces the tree with the second device's tree: a root holding its
  // single empty folder.
  ASSERT_TRUE(wia.ConnectTo(1));
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 1);
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  EXPECT_TRUE(wia.Device()->Children[0]->ItemType.Contains(witFolder));
  EXPECT_TRUE(wia.Device()->ItemType.Contains(witRoot));
}

TEST_F(WiaEngineTest, ConnectingFailsWithoutDeviceAndWithoutManager) {
  AddFlatbed();
  // Only one device exists, so index 1 is out of range. The call fails and leaves no connected
  // device.
  EXPECT_FALSE(Engine().ConnectTo(1));
  EXPECT_EQ(Engine().Device(), nullptr);
  // An engine with neither owner nor manager returns false, zero or an empty value from each call
  // checked here.
  TOVWia inert(nullptr, nullptr);
  EXPECT_FALSE(inert.HasDeviceManager());
  EXPECT_EQ(inert.DevicesInfoCount(), 0);
  EXPECT_FALSE(inert.ConnectTo(0));
  EXPECT_FALSE(inert.ConnectToUsingDialog());
  EXPECT_FALSE(inert.ShowAcquireDialog(true));
  EXPECT_FALSE(inert.Transfer(nullptr, false));
  EXPECT_TRUE(inert.GetDeviceProperty(wia::WIA_DIP_DEV_NAME).IsEmpty());
}

TEST(WiaServiceLibrary, AMissingServiceLeavesTheEngineInert) {
  // For this scope the service path variable names a library that does not exist, so a
  // default-constructed engine ends up with no device manager.
  test_support::ScopedEnv env(wia::kWiaServicePathVariable, "/nonexistent/libwiaservice.so");
  TOVWia wia;
  EXPECT_FALSE(wia.HasDeviceManager());
  EXPECT_EQ(wia.DevicesInfoCount(), 0);
}

// An owner that records being told that WIA is now its selected interface.
class RecordingOwner : public TComponent, public IOVWiaOwner {
 public:
  // The number of SelectWiaInterface calls received so far.
  int selections = 0;
  void SelectWiaInterface() override { ++selections; }
};

TEST_F(WiaEngineTest, ExplicitConnectionsMarkTheFrontEndImplicitOnesDoNot) {
  AddFlatbed("Alpha");
  AddFlatbed("Beta");
  RecordingOwner owner;
  TOVWia& wia = Engine(&owner);
  wia.DevicesInfoCount();  // implicit connection to device 0
  EXPECT_EQ(owner.selections, 0);
  // Each successful explicit connection calls the owner once, whether it goes by index or by
  // case-insensitive name. The failed connection to index 5 leaves the count at 2.
  EXPECT_TRUE(wia.ConnectTo(1));
  EXPECT_TRUE(wia.ConnectTo(std::string("alpha")));
  EXPECT_EQ(owner.selections, 2);
  EXPECT_FALSE(wia.ConnectTo(5));
  EXPECT_EQ(owner.selections, 2);
}

TEST_F(WiaEngineTest, ConnectingForAnInputOutputComponentSelectsWiaInItsFrontEnd) {
  // The variable stays set for the whole test, so anything io loads by that path finds no library.
  test_support::ScopedEnv noService(wia::kWiaServicePathVariable, "/nonexistent/libwiaservice.so");
  AddFlatbed();
  TOlvarnIO io;
  ASSERT_NE(io.AcquireParams(), nullptr);
  // This precondition ensures that the final check proves the connection itself switched the front
  // end to WIA.
  ASSERT_NE(io.AcquireParams()->SelectedSourceApi(), ovaWIA);
  ASSERT_TRUE(Engine(&io).ConnectTo(0));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ovaWIA);
}

TEST_F(WiaEngineTest, SelectionDialogConnectsToTheChosenIdOnly) {
  AddFlatbed("Alpha");
  AddFlatbed("Beta");
  struct Case {
    wia::HRESULT answer;
    const char* id;
    bool connected;
    int index;
  };
  // Only S_OK together with an exactly matching ID connects. A cancel (S_FALSE), the same ID in
  // other case, and the no-device answer all leave no connection, so the dialog's ID match is
  // case-sensitive, unlike name lookup.
  for (const Case& c : {Case{wia::S_OK, "fake:1", true, 1}, Case{wia::S_FALSE, "fake:1", false, -1},
                        Case{wia::S_OK, "FAKE:1", false, -1}, Case{wia::WIA_S_NO_DEVICE_AVAILABLE, "", false, -1}}) {
    service->selectAnswer = c.answer;
    service->selectedId = c.id;
    EXPECT_EQ(Engine().ConnectToUsingDialog(), c.connected) << c.id;
    // The same engine serves every case, so a failed dialog must also drop the connection made by
    // the first case.
    EXPECT_EQ(Engine().Device() != nullptr, c.connected) << c.id;
    if (c.connected) {
      EXPECT_EQ(Engine().ConnectedDeviceIndex(), c.index);
    }
  }
}

TEST_F(WiaEngineTest, CancelledScanDialogRestoresTheFullTree) {
  FakeItem* root = service->AddDevice("Feeder").root.Get();
  FakeItem* folder = root->AddChild(wia::WiaItemTypeFolder, "Sources");
  folder->AddChild(wia::WiaItemTypeImage, "Front");
  folder->AddChild(wia::WiaItemTypeImage, "Back");
  // The root answers the scan dialog with S_FALSE, which is a cancel.
  root->dialogAnswer = wia::S_FALSE;
  TOVWia& wia = Engine();
  // After the cancel the call returns false, and the tree is rebuilt with the folder and both of
  // its images.
  EXPECT_FALSE(wia.ShowAcquireDialog(true));
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  EXPECT_EQ(wia.Device()->Children[0]->Children.size(), 2u);

  // Accepted, the tree is exactly the selection.
  root->dialogAnswer = wia::S_OK;
  // Only "Back" is selected, so afterwards that item is the device's single child and the current
  // item.
  root->dialogSelection = {folder->children[1]};
  EXPECT_TRUE(wia.ShowAcquireDialog(false));
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  EXPECT_EQ(wia.GetItemProperty(wia::WIA_IPA_ITEM_NAME).ToString(), "Back");
}

// The search descends only into folders. The file item is skipped, and IMG_1 inside DCIM is found
// before IMG_2 and before the root-level image "Last".
TEST_F(WiaEngineTest, DefaultItemIsTheFirstImageDepthFirstThroughFoldersOnly) {
  FakeItem* root = service->AddDevice("Camera").root.Get();
  root->AddChild(wia::WiaItemTypeFile, "Not an image");
  FakeItem* folder = root->AddChild(wia::WiaItemTypeFolder, "DCIM");
  folder->AddChild(wia::WiaItemTypeImage, "IMG_1");
  folder->AddChild(wia::WiaItemTypeImage, "IMG_2");
  root->AddChild(wia::WiaItemTypeImage, "Last");
  EXPECT_EQ(Engine().GetItemProperty(wia::WIA_IPA_ITEM_NAME).ToString(), "IMG_1");
}

TEST_F(WiaEngineTest, WithoutAnImageItemReadsAreEmptyAndWritesFail) {
  service->AddDevice("Bare").root->AddChild(wia::WiaItemTypeFolder, "Folder");
  // The device holds only a folder, so there is no current image item to read from or write to.
  EXPECT_TRUE(Engine().GetItemProperty(wia::WIA_IPS_XRES).IsEmpty());
  EXPECT_FALSE(Engine().SetItemProperty(wia::WIA_IPS_XRES, 300));
  // The device itself still answers.
  EXPECT_EQ(Engine().GetDeviceProperty(wia::WIA_IPA_ITEM_NAME).ToString(), "Root");
}

TEST_F(WiaEngineTest, EventsOfInterestBecomeLastEventAndFireTheTreeEvent) {
  AddFlatbed();
  TOVWia& wia = Engine();
  // The engine subscribes to three events, and dropping it must release every one of them.
  EXPECT_EQ(service->LiveSubscriptions(), 3);
  int fired = 0;
  // The handler adds 1 when the sender is this engine and 100 otherwise, so a total of 3 proves
  // three calls, all from wia.
  wia.OnItemsTreeUpdated = [&](TOVWia* sender) { fired += sender == &wia ? 1 : 100; };
  struct Case {
    wia::GUID event;
    TOVWiaEvent last;
  };
  for (const Case& c :
       {Case{wia::WIA_EVENT_ITEM_CREATED, oveItemCreated}, Case{wia::WIA_EVENT_ITEM_DELETED, oveItemDeleted},
        Case{wia::WIA_EVENT_TREE_UPDATED, oveTreeUpdated}}) {
    // Each raised event sets LastEvent to its matching value.
    service->Raise(c.event);
    EXPECT_EQ(wia.LastEvent(), c.last);
  }
  EXPECT_EQ(fired, 3);
  DropEngine();
  EXPECT_EQ(service->LiveSubscriptions(), 0);
}

// A tree control that records its nodes.
class RecordingTree : public IOVWiaTreeTarget {
 public:
  // One recorded node: the parent's index, the text shown, and the item pointer.
  struct Node {
    int parent;
    std::string text;
    TOVWiaItem* data;
  };
  std::vector<Node> nodes;
  // Returns the new node's index, which later calls pass back as their parent. The first node gets
  // 0.
  int AddNode(int parent, const std::string& text, TOVWiaItem* data) override {
    nodes.push_back({parent, text, data});
    return static_cast<int>(nodes.size()) - 1;
  }
};

TEST_F(WiaEngineTest, TreeViewShowsNamesTypesAndSkipsDeletedItems) {
  FakeItem* root = service->AddDevice("Camera").root.Get();
  FakeItem* folder = root->AddChild(wia::WiaItemTypeFolder, "DCIM");
  folder->AddChild(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "IMG_1");
  // "Gone" carries the deleted flag, so only the root, the folder and IMG_1 are added: three nodes
  // in each tree.
  folder->AddChild(wia::WiaItemTypeImage | wia::WiaItemTypeDeleted, "Gone");
  RecordingTree plain, described;
  Engine().FillTreeView(plain, false);
  Engine().FillTreeView(described, true);
  ASSERT_EQ(plain.nodes.size(), 3u);
  EXPECT_EQ(plain.nodes[0].parent, IOVWiaTreeTarget::kNoParent);
  EXPECT_EQ(plain.nodes[0].data, Engine().Device());
  // Node 1 is the folder, so IMG_1 hangs under it.
  EXPECT_EQ(plain.nodes[2].parent, 1);
  EXPECT_EQ(plain.nodes[2].text, "IMG_1");
  ASSERT_EQ(described.nodes.size(), 3u);
  // With descriptions on, each name is followed by its item type flags in parentheses.
  EXPECT_EQ(described.nodes[0].text, "Root (  Folder Root Device )");
  EXPECT_EQ(described.nodes[2].text, "IMG_1 (  Image File )");
}

TEST_F(WiaEngineTest, DeletedItemsAreSeenByTheirCurrentType) {
  FakeItem* image = AddFlatbed();
  TOVWia& wia = Engine();
  ASSERT_TRUE(wia.ConnectTo(0));
  TOVWiaItem* item = wia.Device()->Children[0].get();
  EXPECT_FALSE(wia.IsItemDeleted(item));
  // DeleteItem sets the deleted flag on the service's item. IsItemDeleted reads the item's current
  // type, so afterwards it reports true for the same engine item.
  EXPECT_TRUE(wia.DeleteItem(item));
  EXPECT_TRUE(image->type & wia::WiaItemTypeDeleted);
  EXPECT_TRUE(wia.IsItemDeleted(item));
}

TEST_F(WiaEngineTest, ThumbnailRowsArePaddedAndBottomUp) {
  FakeItem* image = AddFlatbed();
  // 2 x 2: rows of 6 bytes padded to 8; the first row in the data is the bottom row.
  image->storage->values[wia::WIA_IPC_THUMBNAIL] =
      wia::PROPVARIANT::Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  image->storage->values[wia::WIA_IPC_THUMB_WIDTH] = wia::PROPVARIANT::Integer(2);
  image->storage->values[wia::WIA_IPC_THUMB_HEIGHT] = wia::PROPVARIANT::Integer(2);
  TOVBitmap thumb;
  // With nullptr, the thumbnail of the current item, the flatbed image, is read.
  ASSERT_TRUE(Engine().GetItemThumbnail(nullptr, thumb));
  ASSERT_EQ(thumb.Width(), 2);
  ASSERT_EQ(thumb.Height(), 2);
  EXPECT_EQ(thumb.ScanLine(1)[0], 1);
  EXPECT_EQ(thumb.ScanLine(1)[5], 6);
  EXPECT_EQ(thumb.ScanLine(0)[0], 7);
  EXPECT_EQ(thumb.ScanLine(0)[5], 12);

  // A thumbnail shorter than its sizes say is refused.
  image->storage->values[wia::WIA_IPC_THUMB_HEIGHT] = wia::PROPVARIANT::Integer(3);
  // Height 3 needs 3 × 8 = 24 bytes, but only 16 are present, so the call returns false.
  EXPECT_FALSE(Engine().GetItemThumbnail(nullptr, thumb));
}

}  // namespace
