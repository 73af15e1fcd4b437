// Property values between the WIA interfaces and variants, and the engine's property access.
#include "WiaTestSupport.h"
#include "wia/WiaPropertyValues.h"

#include <gtest/gtest.h>

namespace {

using namespace wia_test;
using wia::PROPVARIANT;

// Class ids are written as upper-case braced text, while parsing also accepts lower case.
TEST(WiaPropertyValues, ClassIdTextRoundTrips) {
  EXPECT_EQ(ClassIdToText(wia::WiaImgFmt_BMP), "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}");
  EXPECT_EQ(TextToClassId("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), wia::WiaImgFmt_JPEG);
}

// Only the braced prefix is checked, so a valid id followed by other text still becomes a class
// id; short, wrongly bracketed or non-hex text stays text, unchanged.
TEST(WiaPropertyValues, OnlyTextOfTheClassIdShapeIsWrittenAsAClassId) {
  struct Case {
    const char* text;
    bool classId;
  };
  for (const Case& c :
       {Case{"{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}", true},
        Case{"{B96B3CAB-0728-11D3-9D7B-0000F81EF32E} trailing", true}, Case{"B96B3CAB", false},
        Case{"{B96B3CAB-0728-11D3-9D7B-0000F81EF32}", false}, Case{"(B96B3CAB-0728-11D3-9D7B-0000F81EF32E)", false},
        Case{"{X96B3CAB-0728-11D3-9D7B-0000F81EF32E}", false}}) {
    const PROPVARIANT written = VariantToPropVariant(Variant(c.text));
    EXPECT_EQ(written.vt, c.classId ? wia::VT_CLSID : wia::VT_BSTR) << c.text;
    if (!c.classId) {
      EXPECT_EQ(*written.AsText(), c.text);
    }
  }
}

// Unsigned words are read as signed 16-bit values, so 65535 becomes -1; a vector of longs yields
// an empty variant; a bool of -1 reads as true.
TEST(WiaPropertyValues, ReadValuesBecomeVariants) {
  struct Case {
    const char* what;
    PROPVARIANT value;
    Variant expected;
  };
  const Case cases[] = {
      {"class id", PROPVARIANT::Clsid(wia::WiaImgFmt_MEMORYBMP), Variant("{B96B3CAA-0728-11D3-9D7B-0000F81EF32E}")},
      {"bytes", PROPVARIANT::Bytes({0, 255}), Variant(Variant::Array{Variant(0), Variant(255)})},
      {"unsigned words", PROPVARIANT::Integers({1, 65535}, wia::VT_UI2),
       Variant(Variant::Array{Variant(1), Variant(-1)})},
      {"long vector", PROPVARIANT::Integers({1, 2}), Variant()},
      {"long", PROPVARIANT::Integer(300), Variant(std::int64_t{300})},
      {"bool", PROPVARIANT::Integer(-1, wia::VT_BOOL), Variant(true)},
      {"real", PROPVARIANT::Real(2.5), Variant(2.5)},
      {"text", PROPVARIANT::Text("Flatbed"), Variant("Flatbed")},
      {"empty", PROPVARIANT{}, Variant()},
  };
  for (const Case& c : cases) EXPECT_EQ(PropVariantToVariant(c.value), c.expected) << c.what;
}

// Text shaped like a class id is stored as a CLSID, and any other text is stored as text.
TEST_F(WiaEngineTest, WritesReachTheItemAsTheirKind) {
  fake_wia::FakeItem* image = AddFlatbed();
  TOVWia& wia = Engine();
  EXPECT_TRUE(wia.SetItemPropertyVariant(wia::WIA_IPA_FORMAT, Variant("{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}")));
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_FORMAT], PROPVARIANT::Clsid(wia::WiaImgFmt_BMP));
  EXPECT_TRUE(wia.SetItemPropertyVariant(wia::WIA_IPA_ITEM_NAME, Variant("B96B3CAB")));
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_ITEM_NAME], PROPVARIANT::Text("B96B3CAB"));
  EXPECT_TRUE(wia.SetItemProperty(wia::WIA_IPS_XRES, 300));
  EXPECT_EQ(wia.GetItemProperty(wia::WIA_IPS_XRES).ToInteger(), 300);

  // A refused id makes the storage reject the write, which the engine reports as false.
  image->storage->refused = {wia::WIA_IPS_YRES};
  EXPECT_FALSE(wia.SetItemProperty(wia::WIA_IPS_YRES, 300));
  // Device variants write whole numbers to the root.
  EXPECT_TRUE(wia.SetDevicePropertyVariant(wia::WIA_DPS_PAGES, Variant(2.4)));
  // The 2.4 is stored as 2 and read back as a 64-bit integer.
  EXPECT_EQ(wia.GetDeviceProperty(wia::WIA_DPS_PAGES), Variant(std::int64_t{2}));
}

TEST_F(WiaEngineTest, AttributesGiveFlagsAndAllowedValues) {
  fake_wia::FakeItem* image = AddFlatbed();
  auto& attrs = image->storage->attributes;
  // A range vector holds min, normal, max and step in that order: 75, 150, 1200, 1.
  attrs[wia::WIA_IPS_XRES] = {wia::WIA_PROP_RW | wia::WIA_PROP_RANGE, PROPVARIANT::Integers({75, 150, 1200, 1})};
  // A list vector starts with the count and the normal value: 3 values, normal 8, then 1, 8, 24.
  attrs[wia::WIA_IPA_DEPTH] = {wia::WIA_PROP_RW | wia::WIA_PROP_LIST, PROPVARIANT::Integers({3, 8, 1, 8, 24})};
  // A list of class ids is read with no leading count or normal, so both ids become text values
  // and normal stays zero.
  attrs[wia::WIA_IPA_FORMAT] = {wia::WIA_PROP_RW | wia::WIA_PROP_LIST,
                                PROPVARIANT::Clsids({wia::WiaImgFmt_MEMORYBMP, wia::WiaImgFmt_JPEG})};
  // For a flag, only the first element, 1, becomes the normal value; min, max, step and the value
  // list stay empty.
  attrs[wia::WIA_IPS_CUR_INTENT] = {wia::WIA_PROP_RW | wia::WIA_PROP_FLAG | wia::WIA_PROP_CACHEABLE,
                                    PROPVARIANT::Integers({1, 7})};
  attrs[wia::WIA_IPA_ITEM_NAME] = {wia::WIA_PROP_READ | wia::WIA_PROP_NONE, PROPVARIANT::Text("x")};
  // A list whose count claims more values than it carries keeps what is there.
  attrs[wia::WIA_IPS_YRES] = {wia::WIA_PROP_RW | wia::WIA_PROP_LIST, PROPVARIANT::Integers({5, 100, 100, 200})};

  struct Case {
    wia::PROPID id;
    TOVWiaAttrib attrib;
    Variant min, normal, max, step;
    std::vector<Variant> values;
  };
  const Variant z(0);
  // YRES claims 5 values after normal 100, but only 100 and 200 are present, so the count is 2.
  const Case cases[] = {
      {wia::WIA_IPS_XRES,
       {ovwaRead, ovwaWrite, ovwaRange},
       Variant(std::int64_t{75}),
       Variant(std::int64_t{150}),
       Variant(std::int64_t{1200}),
       Variant(std::int64_t{1}),
       {}},
      {wia::WIA_IPA_DEPTH,
       {ovwaRead, ovwaWrite, ovwaList},
       z,
       Variant(std::int64_t{8}),
       z,
       z,
       {Variant(std::int64_t{1}), Variant(std::int64_t{8}), Variant(std::int64_t{24})}},
      {wia::WIA_IPA_FORMAT,
       {ovwaRead, ovwaWrite, ovwaList},
       z,
       z,
       z,
       z,
       {Variant(ClassIdToText(wia::WiaImgFmt_MEMORYBMP)), Variant(ClassIdToText(wia::WiaImgFmt_JPEG))}},
      {wia::WIA_IPS_CUR_INTENT, {ovwaRead, ovwaWrite, ovwaFlag, ovwaCacheable}, z, Variant(std::int64_t{1}), z, z, {}},
      {wia::WIA_IPA_ITEM_NAME, {ovwaRead, ovwaNone}, z, z, z, z, {}},
      {wia::WIA_IPS_YRES,
       {ovwaRead, ovwaWrite, ovwaList},
       z,
       Variant(std::int64_t{100}),
       z,
       z,
       {Variant(std::int64_t{100}), Variant(std::int64_t{200})}},
  };
  for (const Case& c : cases) {
    TOVWiaAttrib attrib;
    std::unique_ptr<TOVWiaValues> values;
    Engine().GetItemPropertyAttrib(c.id, nullptr, attrib, values);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(attrib, c.attrib) << c.id;
    EXPECT_EQ(values->min, c.min) << c.id;
    EXPECT_EQ(values->normal, c.normal) << c.id;
    EXPECT_EQ(values->max, c.max) << c.id;
    EXPECT_EQ(values->step, c.step) << c.id;
    EXPECT_EQ(values->count, static_cast<int>(c.values.size())) << c.id;
    EXPECT_EQ(values->Values, c.values) << c.id;
  }
  // An unknown property still hands out a fresh, empty record.
  TOVWiaAttrib attrib;
  std::unique_ptr<TOVWiaValues> values;
  // The storage has no attributes for this id and answers E_INVALIDARG, yet the engine still
  // returns a non-null record with no values.
  Engine().GetItemPropertyAttrib(9999, nullptr, attrib, values);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->count, 0);
}

// Any bit inside the mask adds witMask beside its own member: 0x84 gives folder and deleted; zero,
// and a bit outside the mask such as 0x40000, give an empty set.
TEST(WiaItemTypes, WiaBitsMapToMembers) {
  struct Case {
    std::uint32_t bits;
    TOVWiaItemType expected;
  };
  const Case cases[] = {
      {0, {}},
      {0x1, {witImage, witMask}},
      {0x20000, {witTwainCapabilityPassThrough, witMask}},
      {0x80000000u, {witRemoved, witMask}},
      {0x40000, {}},  // outside the mask
      {0x84, {witFolder, witDeleted, witMask}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WiaItemTypeToSet(static_cast<std::int32_t>(c.bits)), c.expected) << std::hex << c.bits;
}

}  // namespace
