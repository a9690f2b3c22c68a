// The dump of automation objects: properties found through the type
// information in its order, values by kind, nested and recursive objects,
// failing reads, secrets masked, and the dump file.
#include "lib/ObjectDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/DebugDump.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"
#include "platform/com/com_variant.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"

namespace {

using plat::BSTR;
using plat::ComBstr;
using plat::ComPtr;
using plat::CURRENCY;
using plat::HRESULT;
using plat::VARIANT;

inline constexpr plat::IID IID_IDumpNode = {0x3C1F0A52, 0x61D4, 0x4E0B, {0x9A, 0x31, 0x5E, 0x0C, 0x77, 0x21, 0xB4, 0x08}};

// Mixes readable properties of several types with a method and a write-only property, which a dump
// has to pass over.
struct IDumpNode : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IDumpNode;
  using Base = plat::IDispatch;
  virtual HRESULT Touch(int32_t times) = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT get_Amount(CURRENCY* value) = 0;
  virtual HRESULT get_Value(VARIANT* value) = 0;
  virtual HRESULT get_Password(BSTR* value) = 0;
  virtual HRESULT get_pan(BSTR* value) = 0;
  virtual HRESULT get_Broken(int32_t* value) = 0;
  virtual HRESULT get_Child(IDumpNode** value) = 0;
  virtual HRESULT put_WriteOnly(int32_t value) = 0;
  virtual HRESULT get_Last(int32_t* value) = 0;

 protected:
  // Protected and not virtual, so nobody can delete a node through the interface; its life ends by
  // reference count.
  ~IDumpNode() = default;
};

// The order here is the order of an unsorted dump. Name has a getter and a setter under one id and
// must still give one line. Touch and WriteOnly cannot be read as properties and give none. Last
// follows Child to show that the dump goes on after a nested object.
constexpr plat::DispMember kNodeMembers[] = {
    plat::DispMethod<&IDumpNode::Touch>(1, "Touch", "times"),
    plat::DispGet<&IDumpNode::get_Name>(2, "Name"),
    plat::DispPut<&IDumpNode::put_Name>(2, "Name"),
    plat::DispGet<&IDumpNode::get_Amount>(3, "Amount"),
    plat::DispGet<&IDumpNode::get_Value>(4, "Value"),
    plat::DispGet<&IDumpNode::get_Password>(5, "Password"),
    plat::DispGet<&IDumpNode::get_pan>(6, "pan"),
    plat::DispGet<&IDumpNode::get_Broken>(7, "Broken"),
    plat::DispGet<&IDumpNode::get_Child>(8, "Child"),
    plat::DispPut<&IDumpNode::put_WriteOnly>(9, "WriteOnly"),
    plat::DispGet<&IDumpNode::get_Last>(10, "Last"),
};
constexpr plat::DispInterface kNodeInterface = {IID_IDumpNode, "IDumpNode", "a node", 1, 0, kNodeMembers};

class TDumpNode : public plat::ComObject<plat::DualInterface<IDumpNode, kNodeInterface>> {
 public:
  HRESULT Touch(int32_t) override { return plat::S_OK; }
  HRESULT get_Name(BSTR* value) override { return Text(Name, value); }
  HRESULT put_Name(BSTR value) override { return Guard([&] { Name = plat::Utf8FromBstr(value); }); }
  HRESULT get_Amount(CURRENCY* value) override {
    *value = Amount;
    return plat::S_OK;
  }
  // VariantCopy clears its target first, so the target must be initialised; otherwise leftover
  // bytes could be taken for something to free.
  HRESULT get_Value(VARIANT* value) override {
    plat::VariantInit(value);
    return plat::VariantCopy(value, &Value.Get());
  }
  HRESULT get_Password(BSTR* value) override { return Text(Password, value); }
  HRESULT get_pan(BSTR* value) override { return Text(Pan, value); }
  // Stands for a property whose read fails. The lambda only throws, so its return type is spelled
  // out; it would otherwise be deduced as void.
  HRESULT get_Broken(int32_t*) override {
    return Guard([&]() -> HRESULT { throw vcl::Exception("cannot read"); });
  }
  HRESULT get_Child(IDumpNode** value) override {
    *value = Child.Get();
    // The caller receives a reference of its own and has to release it. A missing child is a null
    // pointer with success, not an error.
    if (*value != nullptr) (*value)->AddRef();
    return plat::S_OK;
  }
  HRESULT put_WriteOnly(int32_t) override { return plat::S_OK; }
  HRESULT get_Last(int32_t* value) override {
    *value = 7;
    return plat::S_OK;
  }

  std::string Name = "node";
  // CURRENCY counts ten-thousandths, so 123456 is 12.3456.
  CURRENCY Amount{123456};
  plat::ComVariant Value;
  std::string Password;
  std::string Pan;
  ComPtr<IDumpNode> Child;

 private:
  HRESULT Text(const std::string& text, BSTR* value) {
    // Detach gives the string to the caller, who frees it; without it the temporary would free the
    // text on leaving and return a dangling pointer.
    return Guard([&] { *value = ComBstr(text).Detach(); });
  }
};

// A dispatch object without type information.
class TBlindObject : public plat::ComObject<plat::IDispatch> {
 public:
  // A count of 0 is how an automation object says that it offers no type information.
  HRESULT GetTypeInfoCount(plat::UINT* count) override {
    *count = 0;
    return plat::S_OK;
  }
  HRESULT GetTypeInfo(plat::UINT, plat::LCID, plat::ITypeInfo**) override { return plat::E_NOTIMPL; }
  HRESULT GetIDsOfNames(const plat::IID&, const plat::OLECHAR* const*, plat::UINT, plat::LCID,
                        plat::DISPID*) override {
    return plat::E_NOTIMPL;
  }
  // Reads are refused too, so nothing about this object can reach a dump.
  HRESULT Invoke(plat::DISPID, const plat::IID&, plat::LCID, plat::WORD, plat::DISPPARAMS*, VARIANT*,
                 plat::EXCEPINFO*, plat::UINT*) override {
    return plat::E_NOTIMPL;
  }
};

// The empty name makes the node the top of the path, so its properties appear without a prefix.
std::vector<std::string> Dump(IDumpNode* node, bool sort = false) {
  vcl::TStringList lines;
  DumpVariant(node, "", sort, lines);
  return lines.Items();
}

TEST(ObjectDump, PropertiesInTypeInformationOrderWithNestedRecursiveFailingAndSecretOnes) {
  ComPtr<TDumpNode> root = plat::MakeComObject<TDumpNode>();
  // The dump turns CR into a blank and drops LF, so the value stays on one line as "first second".
  root->Name = "first\r\nsecond";
  root->Password = "pa55word";
  root->Pan = "4111111111111111";
  ComPtr<TDumpNode> child = plat::MakeComObject<TDumpNode>();
  child->Name = "child";
  child->Amount = CURRENCY{50000};
  // The child's child is the root again: "Child" occurs in the path.
  child->Child = ComPtr<IDumpNode>(root.Get());
  // Closes a cycle of references between root and child, which has to be broken again at the end.
  root->Child = ComPtr<IDumpNode>(child.Get());

  // The nested lines stand where Child is in the member table, before Last. The failing Broken
  // costs one line and does not stop the rest. Empty secrets show as empty, so a reader can tell
  // that nothing was set.
  EXPECT_THAT(Dump(root.Get()), ::testing::ElementsAre(
                                    "Name = first second", "Amount = 12.3456", "Value is EMPTY",
                                    "Password = ********", "pan = ********",
                                    "Broken had non recoverable error", "Child.Name = child",
                                    "Child.Amount = 5", "Child.Value is EMPTY", "Child.Password = ",
                                    "Child.pan = ", "Child.Broken had non recoverable error",
                                    "Child.Child is RECURSIVE", "Child.Last = 7", "Last = 7"));
  // Sorting ignores case and takes the whole line with its prefix: "pan" comes before "Password",
  // and the "Child." lines fall between Broken and Last. Seen from the child, the root is now the
  // nested object.
  EXPECT_THAT(Dump(child.Get(), true),
              ::testing::ElementsAre("Amount = 5", "Broken had non recoverable error", "Child.Amount = 12.3456",
                                     "Child.Broken had non recoverable error", "Child.Child is RECURSIVE",
                                     "Child.Last = 7", "Child.Name = first second", "Child.pan = ********",
                                     "Child.Password = ********", "Child.Value is EMPTY", "Last = 7",
                                     "Name = child", "pan = ", "Password = ", "Value is EMPTY"));
  // Without this, root and child would keep each other alive and neither would be freed.
  child->Child.Reset();  // the cycle
}

TEST(ObjectDump, ValuesByTheirKind) {
  ComPtr<TDumpNode> other = plat::MakeComObject<TDumpNode>();
  // Each setter fills an empty variant, and Detach passes ownership into it. A null object pointer
  // reads like VT_NULL. A signed 64-bit number is shown, while the unsigned one falls under the
  // unknown types. The double cast for "unknown" picks IUnknown, so that the value is not stored
  // as a dispatch object.
  const struct {
    const char* what;
    std::function<void(VARIANT*)> set;
    const char* line;
  } cases[] = {
      {"null", [](VARIANT* v) { v->vt = plat::VT_NULL; }, "Value is NULL"},
      {"integer", [](VARIANT* v) { *v = plat::ComVariant(int32_t{-42}).Detach(); }, "Value = -42"},
      {"boolean", [](VARIANT* v) { *v = plat::ComVariant(true).Detach(); }, "Value = True"},
      {"double", [](VARIANT* v) { *v = plat::ComVariant(2.5).Detach(); }, "Value = 2.5"},
      {"64-bit", [](VARIANT* v) { v->vt = plat::VT_I8; v->llVal = 9000000000; }, "Value = 9000000000"},
      {"text with LF", [](VARIANT* v) { *v = plat::ComVariant("a\nb\r").Detach(); }, "Value = ab "},
      {"error", [](VARIANT* v) { v->vt = plat::VT_ERROR; v->scode = plat::E_FAIL; }, "Value is ERROR"},
      {"unknown",
       [&](VARIANT* v) { *v = plat::ComVariant(static_cast<plat::IUnknown*>(static_cast<IDumpNode*>(other.Get()))).Detach(); },
       "Value is UNKNOWN"},
      {"unsigned 64-bit", [](VARIANT* v) { v->vt = plat::VT_UI8; v->ullVal = 1; },
       "Value is TOTALLY of UNKNOWN type"},
      {"no object", [](VARIANT* v) { v->vt = plat::VT_DISPATCH; v->pdispVal = nullptr; }, "Value is NULL"},
  };
  for (const auto& c : cases) {
    // A new node per case, so that no setter overwrites a value still owned by the variant.
    ComPtr<TDumpNode> node = plat::MakeComObject<TDumpNode>();
    c.set(node->Value.Out());
    const std::vector<std::string> lines = Dump(node.Get());
    // Name and Amount come first, so the line for Value has index 2; the check stops the test
    // before a short dump is read out of bounds.
    ASSERT_GE(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines[2], c.line) << c.what;
  }
}

TEST(ObjectDump, StoredAsAFileOfLinesAndEmptyWithoutTypeInformation) {
  testing_gw::LogCapture log;
  testing_gw::TempDir dir;
  TDebugDump dumper;
  dumper.SetBaseFolder(dir.path() + "/");
  ComPtr<TDumpNode> node = plat::MakeComObject<TDumpNode>();
  node->Password = "x";
  dumper.StoreObject(node.Get(), "before_auth", false);
  // The letter before the tag tells successive dumps apart: a for this one, b for the next.
  EXPECT_THAT(dumper.LastFileName, ::testing::EndsWith("a_before_auth"));
  // Each line ends in CR LF, the last one included. The one-character password still shows as
  // eight asterisks.
  EXPECT_EQ(testing_gw::ReadFile(dumper.LastFilePath),
            "Name = node\r\nAmount = 12.3456\r\nValue is EMPTY\r\nPassword = ********\r\npan = \r\n"
            "Broken had non recoverable error\r\nChild is NULL\r\nLast = 7\r\n");

  ComPtr<TBlindObject> blind = plat::MakeComObject<TBlindObject>();
  // An object that cannot be described still gets its file and uses up a letter; the file is just
  // empty.
  dumper.StoreObject(blind.Get(), "res", false);
  EXPECT_THAT(dumper.LastFileName, ::testing::EndsWith("b_res"));
  EXPECT_EQ(testing_gw::ReadFile(dumper.LastFilePath), "");
}

}  // namespace
