// The COM server of the COM layer's tests, libgwtestcom.so.
#include <string>
#include <vector>

#include "platform/com/com_dispatch.h"
#include "platform/com/com_registration.h"
#include "platform/com/com_server.h"
#include "platform/com/com_utf16.h"
#include "platform/tests/com_server/gwtest_com.h"
#include "vcl/StrConv.h"

namespace gwtest {

namespace {

using plat::ComBstr;
using plat::ComPtr;
using plat::ULONG;
using plat::VARIANT;

// One row for each accessor or method. A getter and a putter share their id, and the request's
// flags choose between them. The rows' order is the order in which type information lists the
// functions, and the comma-separated names give each parameter its position, so for Describe
// "prefix" is 0 and "count" is 1.
constexpr plat::DispMember kItemMembers[] = {
    plat::DispGet<&IGwItem::get_Name>(1, "Name"),
    plat::DispPut<&IGwItem::put_Name>(1, "Name"),
    plat::DispGet<&IGwItem::get_Value>(2, "Value"),
    plat::DispPut<&IGwItem::put_Value>(2, "Value"),
    plat::DispGet<&IGwItem::get_Amount>(3, "Amount"),
    plat::DispPut<&IGwItem::put_Amount>(3, "Amount"),
    plat::DispMethod<&IGwItem::Raise>(4, "Raise", "message,code"),
    plat::DispMethod<&IGwItem::Describe>(5, "Describe", "prefix,count"),
};
constexpr plat::DispInterface kItemInterface = {IID_IGwItem, "IGwItem", "Dispatch interface for GwItem Object",
                                                1, 0, kItemMembers};

// Item is a getter that takes a parameter, so late-bound callers read it as an indexed property.
// The tests fetch Item and _NewEnum by their places here, 1 and 2.
constexpr plat::DispMember kItemsMembers[] = {
    plat::DispGet<&IGwItems::get_Count>(1, "Count"),
    plat::DispGet<&IGwItems::Item>(2, "Item", "index", plat::FUNCFLAG_FDEFAULTCOLLELEM),
    plat::DispGet<&IGwItems::get__NewEnum>(3, "_NewEnum", "", plat::FUNCFLAG_FHIDDEN),
    plat::DispMethod<&IGwItems::Add>(4, "Add", "name,value"),
};
constexpr plat::DispInterface kItemsInterface = {IID_IGwItems, "IGwItems",
                                                 "Dispatch interface for GwItems Object", 1, 0, kItemsMembers};

// Bodies that allocate, convert text or throw run inside Guard, which turns an exception into a
// failing HRESULT with error information, so no exception crosses the COM boundary. Plain copies
// of numbers go without it.
class TGwItem : public plat::ComObject<plat::DualInterface<IGwItem, kItemInterface>> {
 public:
  HRESULT get_Name(BSTR* value) override {
    // Detach gives up ownership: the caller gets a fresh BSTR and must free it.
    return Guard([&] { *value = ComBstr(std::u16string_view(name_)).Detach(); });
  }
  HRESULT put_Name(BSTR value) override {
    // A null BSTR stands for an empty string, and a string view cannot be built from a null
    // pointer. The temporary lives until the assignment has copied its text.
    return Guard([&] { name_ = ComBstr(std::u16string_view(value != nullptr ? value : u"")).View(); });
  }
  HRESULT get_Value(int32_t* value) override {
    *value = value_;
    return plat::S_OK;
  }
  HRESULT put_Value(int32_t value) override {
    value_ = value;
    return plat::S_OK;
  }
  HRESULT get_Amount(CURRENCY* value) override {
    *value = amount_;
    return plat::S_OK;
  }
  HRESULT put_Amount(CURRENCY value) override {
    amount_ = value;
    return plat::S_OK;
  }
  // Has no successful outcome. A plain vcl::Exception carries no code, so Guard answers
  // E_UNEXPECTED, while EOleSysError brings the caller's code along.
  HRESULT Raise(BSTR message, int32_t code) override {
    return Guard([&] {
      const std::string text = plat::Utf8FromBstr(message);
      if (code == 0) throw vcl::Exception(text);
      throw plat::EOleSysError(text, code);
    });
  }
  HRESULT Describe(BSTR prefix, int32_t count, BSTR* result) override {
    // The result is nulled before anything can throw, so a failed call leaves no stray pointer.
    // Prefix "p", name "card" and count 7 give "p:card:7", joined as UTF-8 and then turned into a
    // BSTR.
    return Guard([&] {
      *result = nullptr;
      const std::string name = plat::Utf8FromUtf16(name_);
      *result = ComBstr(plat::Utf8FromBstr(prefix) + ":" + name + ":" + std::to_string(count)).Detach();
    });
  }

 protected:
  // Becomes the source in the error information. TGwItems has no such override, and its errors
  // arrive with an empty source.
  const char* ErrorSource() const override { return "gwtest.GwItem"; }

 private:
  std::u16string name_;
  int32_t value_ = 0;
  CURRENCY amount_{0};
};

class TGwItems : public plat::ComObject<plat::DualInterface<IGwItems, kItemsInterface>, plat::IEnumVARIANT> {
 public:
  HRESULT get_Count(int32_t* value) override {
    *value = static_cast<int32_t>(items_.size());
    return plat::S_OK;
  }
  HRESULT Item(int32_t index, IGwItem** result) override {
    return Guard([&] {
      *result = nullptr;
      // With one item only index 0 passes; 1 and -1 both fail, and the message shows the index as
      // the caller gave it.
      if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
        throw vcl::Exception("List index out of bounds (" + std::to_string(index) + ")");
      }
      *result = ComPtr<IGwItem>(items_[index]).Detach();
    });
  }
  // Rewinding here also restarts any enumeration already under way, since there is no separate
  // enumerator object.
  HRESULT get__NewEnum(plat::IUnknown** value) override {
    position_ = 0;
    return QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(value));
  }
  HRESULT Add(BSTR name, int32_t value, IGwItem** result) override {
    return Guard([&] {
      *result = nullptr;
      // The new item ends up with two references, one in the list and one for the caller, so a
      // change made through the returned pointer shows in the collection too.
      ComPtr<TGwItem> item = plat::MakeComObject<TGwItem>();
      item->put_Name(name);
      item->put_Value(value);
      items_.push_back(ComPtr<IGwItem>(item.Get()));
      *result = ComPtr<IGwItem>(item.Get()).Detach();
    });
  }

  // Hands out up to `count` items from the shared position, each variant owning a reference that
  // the caller must clear. With three items and position 2, asking for two gives one item,
  // `fetched` 1 and S_FALSE. The variants are overwritten without being cleared first.
  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    ULONG i = 0;
    for (; i < count && position_ < items_.size(); ++i, ++position_) {
      items[i].vt = plat::VT_DISPATCH;
      items[i].pdispVal = ComPtr<IGwItem>(items_[position_]).Detach();
    }
    if (fetched != nullptr) *fetched = i;
    return i == count ? plat::S_OK : plat::S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The subtraction cannot wrap, because the position never passes the size and items are never
    // removed. With three items at position 1, skipping 2 succeeds, while skipping 3 stops at the
    // end with S_FALSE.
    if (items_.size() - position_ >= count) {
      position_ += count;
      return plat::S_OK;
    }
    position_ = items_.size();
    return plat::S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return plat::S_OK;
  }
  HRESULT Clone(plat::IEnumVARIANT** copy) override {
    return QueryInterface(plat::IID_IEnumVARIANT, reinterpret_cast<void**>(copy));
  }

 private:
  std::vector<ComPtr<IGwItem>> items_;
  size_t position_ = 0;
};

constexpr plat::DispMember kLearnerMembers[] = {
    plat::DispMethod<&IGwLearner::Learn>(1, "Learn", "name,count"),
};
constexpr plat::DispInterface kLearnerInterface = {IID_IGwLearner, "IGwLearner",
                                                   "Dispatch interface for GwLearner Object", 1, 0, kLearnerMembers};

class TGwLearner : public plat::ComObject<plat::DualInterfaceWithRuntimeMembers<IGwLearner, kLearnerInterface>> {
 public:
  HRESULT Learn(BSTR name, int32_t count) override {
    // Entries are only appended, so an id, once given, keeps its meaning. A name learnt twice gets
    // two entries, of which the lookup by name finds the first.
    return Guard([&] { learnt_.push_back({plat::Utf8FromBstr(name), static_cast<plat::UINT>(count)}); });
  }

  bool FindRuntimeMember(std::string_view name, plat::DISPID* id, plat::UINT* param_count) override {
    for (size_t i = 0; i < learnt_.size(); ++i) {
      if (vcl::SameText(learnt_[i].name, name)) {
        *id = kFirstRuntimeId + static_cast<plat::DISPID>(i);
        *param_count = learnt_[i].param_count;
        return true;
      }
    }
    return false;
  }
  bool RuntimeMemberParams(plat::DISPID id, plat::UINT* param_count) override {
    const Learnt* member = ById(id);
    if (member != nullptr) *param_count = member->param_count;
    return member != nullptr;
  }
  // `id` must belong to a learnt member, because the pointer from ById is dereferenced at once.
  HRESULT CallRuntimeMember(plat::DISPID id, std::span<const std::string> args, std::string* result) override {
    return Guard([&] {
      const Learnt& member = *ById(id);
      // This comparison is case-sensitive and looks at the name as learnt: a member learnt as
      // "Fail" fails even when called as "FAIL", but one learnt as "fail" does not.
      if (member.name == "Fail") throw vcl::Exception(args.empty() ? "failed" : args[0]);
      *result = member.name + "(";
      // The commas go between arguments only: "a" and "7" give "Echo(a,7)", and no arguments give
      // "Echo()".
      for (size_t i = 0; i < args.size(); ++i) *result += (i > 0 ? "," : "") + args[i];
      *result += ")";
    });
  }

 protected:
  const char* ErrorSource() const override { return "gwtest.GwLearner"; }

 private:
  struct Learnt {
    std::string name;
    plat::UINT param_count;
  };
  const Learnt* ById(plat::DISPID id) const {
    // Ids run on from kFirstRuntimeId in learning order, so the offset is the index. The pointer
    // returned is good only until the next Learn, which may move the vector's storage.
    const size_t index = static_cast<size_t>(id - kFirstRuntimeId);
    return id >= kFirstRuntimeId && index < learnt_.size() ? &learnt_[index] : nullptr;
  }

  std::vector<Learnt> learnt_;
};

// Each class name is joined to the server's name to form a ProgID such as "gwtest.GwItem".
constexpr plat::ComClass kClasses[] = {
    {CLSID_GwItem, "GwItem", "GwItem Object", &plat::CreateInstanceOf<TGwItem>},
    {CLSID_GwItems, "GwItems", "", &plat::CreateInstanceOf<TGwItems>},
    {CLSID_GwLearner, "GwLearner", "", &plat::CreateInstanceOf<TGwLearner>},
};
constexpr const plat::DispInterface* kInterfaces[] = {&kItemInterface, &kItemsInterface, &kLearnerInterface};
constexpr plat::ComServerInfo kServer = {"gwtest", LIBID_gwtest, 1, 0, "gwtest Library", kClasses, kInterfaces};

}  // namespace

}  // namespace gwtest

// C linkage keeps the four entry names unmangled, so they can be looked up by name in the loaded
// library.
extern "C" plat::HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
  return plat::GetServerClassObject(gwtest::kServer, clsid, iid, object);
}
extern "C" plat::HRESULT DllCanUnloadNow() { return plat::ServerCanUnloadNow(); }
extern "C" plat::HRESULT DllRegisterServer() { return plat::RegisterServer(gwtest::kServer); }
extern "C" plat::HRESULT DllUnregisterServer() { return plat::UnregisterServer(gwtest::kServer); }
