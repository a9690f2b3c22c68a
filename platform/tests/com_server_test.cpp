// The COM layer end to end: the test server libgwtestcom.so registered
// with comreg into a temporary registry, created by class id and ProgID,
// called through its vtables and late-bound, and unregistered again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_client.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_create.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_guid.h"
#include "platform/com/com_init.h"
#include "platform/com/com_typeinfo.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "platform/tests/com_server/gwtest_com.h"
#include "testing/ClassesRoot.h"
#include "testing/ComEnumeration.h"
#include "testing/Process.h"
#include "testing/TempDir.h"
#include "testing/ToolUsage.h"

namespace {

using gwtest::CLSID_GwItem;
using gwtest::CLSID_GwItems;
using gwtest::IGwItem;
using gwtest::IGwItems;
using plat::ComBstr;
using plat::ComPtr;
using plat::ComVariant;
using plat::HRESULT;
using testing_gw::ClassesRootValue;
using testing_gw::ProcessResult;
using testing_gw::TempDir;

// The registry checks compare against this exact path, so it has to be the absolute one comreg
// records.
const std::string kServer = PLATFORM_TEST_COM_SERVER;
const std::string kComreg = std::string(GW_BIN_DIR) + "/comreg";
// A library that loads but has none of the COM entry points, for the failures that come after
// loading.
const std::string kNoEntries = std::string(PLATFORM_TEST_LIBRARY_DIR) + "/libgwtestlib.so";

// Runs comreg as a process of its own. It finds the test's registry through the GW_REGISTRY_ROOT
// variable it inherits, so a test must have set that first.
ProcessResult Comreg(std::vector<std::string> args) {
  args.insert(args.begin(), kComreg);
  return testing_gw::RunProcess(args);
}

// Sets the default value of a key, creating the key when needed. It returns void because ASSERT_EQ
// needs that, and a failed assertion ends this helper but not the test that called it.
void SetClassesRootValue(const std::string& key, const std::string& value) {
  plat::UniqueHkey handle;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, key, plat::KEY_WRITE, handle.Put()), plat::ERROR_SUCCESS);
  ASSERT_EQ(plat::RegSetString(handle.get(), "", value), plat::ERROR_SUCCESS);
}

std::string Clsid(const plat::CLSID& clsid) { return "CLSID\\" + plat::GuidToString(clsid); }

std::string NameOf(IGwItem* item) {
  ComBstr name;
  EXPECT_EQ(item->get_Name(name.Out()), plat::S_OK);
  return name.Utf8();
}

// The name of the item a VT_DISPATCH variant holds; clears the variant.
std::string TakeItemName(plat::VARIANT* v) {
  // The ComPtr takes a reference of its own before VariantClear drops the variant's, so the item
  // is still alive when its name is read.
  EXPECT_EQ(v->vt, plat::VT_DISPATCH);
  ComPtr<IGwItem> item;
  ComPtr<plat::IDispatch>(v->pdispVal).As(&item);
  plat::VariantClear(v);
  return item ? NameOf(item.Get()) : "(no item)";
}

// The thread's error information as "<description>|<source>", "none" when
// there is none.
std::string TakeErrorInfo(plat::GUID* iid = nullptr) {
  // GetErrorInfo moves the record out of the thread, so a second call without a new failure gives
  // "none". Whoever wants the interface id as well has to ask for it in the same call.
  ComPtr<plat::IErrorInfo> info;
  if (plat::GetErrorInfo(0, info.Put()) != plat::S_OK) return "none";
  ComBstr description, source;
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  if (iid != nullptr) info->GetGUID(iid);
  return description.Utf8() + "|" + source.Utf8();
}

// Every test gets an empty registry in a temporary folder with the server freshly registered in
// it, and a COM apartment on its thread. The body runs between SetUp and TearDown, and its local
// pointers are released before TearDown looks for leaks.
class ComServerTest : public ::testing::Test {
 protected:
  // The registry variable is already set here, because the fixture's members are built before
  // SetUp runs. A fatal failure at this point skips the test body.
  void SetUp() override {
    ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
    const ProcessResult r = Comreg({kServer});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Unused libraries are freed first, so a server still in the process means that some object or
  // lock kept it there. This has to come before CoUninitialize, which closes the apartment.
  void TearDown() override {
    plat::CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded()) << "an object of the server outlived its test";
    plat::CoUninitialize();
  }

  // True while the server library is in this process.
  static bool Loaded() {
    // RTLD_NOLOAD asks without loading. When the library is present the call still adds a
    // reference, and dlclose gives it back so that the question does not keep the library loaded.
    void* handle = dlopen(kServer.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  // The server's own DllCanUnloadNow.
  static HRESULT CanUnloadNow() {
    // While the server is loaded this only adds a reference to the same library, so the entry
    // called sees the live object and lock counts. The module handle drops that reference on
    // return.
    plat::UniqueModule module(plat::LoadLibrary(kServer));
    plat::DllCanUnloadNowFunc entry = nullptr;
    EXPECT_TRUE(plat::GetProcAddressAs(module.get(), "DllCanUnloadNow", &entry));
    return entry != nullptr ? entry() : plat::E_FAIL;
  }

  // Fills a collection through Add, giving every item the value 0. The pointer Add returns is
  // released on each turn, which leaves the collection as the items' owner.
  static ComPtr<IGwItems> NewItems(std::initializer_list<const char*> names) {
    ComPtr<IGwItems> items = plat::CreateComObject<IGwItems>(CLSID_GwItems);
    for (const char* name : names) {
      ComPtr<IGwItem> item;
      EXPECT_EQ(items->Add(ComBstr(name).Get(), 0, item.Put()), plat::S_OK);
    }
    return items;
  }

  // The order of these two matters: root_ needs the folder's path, and as it is destroyed first,
  // the variable is restored before the folder goes.
  TempDir tmp_;
  testing_gw::ScopedEnv root_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
};

// Walks the keys a client reads: class id to library path, ProgID to class id, and the type
// library and interface entries. The expected texts come from the server's own tables.
TEST_F(ComServerTest, RegistrationNamesTheLibraryAndItsClasses) {
  const std::string item = Clsid(CLSID_GwItem);
  EXPECT_EQ(ClassesRootValue(item), "GwItem Object");
  EXPECT_EQ(ClassesRootValue(item + "\\InprocServer32"), kServer);
  EXPECT_EQ(ClassesRootValue(item + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ClassesRootValue(item + "\\ProgID"), "gwtest.GwItem");
  EXPECT_EQ(ClassesRootValue(item + "\\TypeLib"), plat::GuidToString(gwtest::LIBID_gwtest));
  EXPECT_EQ(ClassesRootValue("gwtest.GwItem\\CLSID"), plat::GuidToString(CLSID_GwItem));
  EXPECT_EQ(ClassesRootValue(Clsid(CLSID_GwItems)), "(missing)");  // a class without help text
  EXPECT_EQ(ClassesRootValue("gwtest.GwItems\\CLSID"), plat::GuidToString(CLSID_GwItems));
  // The last part of the key is the version from the server's description, 1 and 0.
  const std::string typelib = "TypeLib\\" + plat::GuidToString(gwtest::LIBID_gwtest) + "\\1.0";
  EXPECT_EQ(ClassesRootValue(typelib), "gwtest Library");
  EXPECT_EQ(ClassesRootValue(typelib + "\\0\\linux64"), kServer);
  EXPECT_EQ(ClassesRootValue("Interface\\" + plat::GuidToString(gwtest::IID_IGwItems)), "IGwItems");

  // A library named relative to the current folder is registered by its
  // absolute path.
  const std::string copy = tmp_.File("copy/libgwtestcom.so");
  std::filesystem::create_directories(tmp_.File("copy"));
  std::filesystem::copy_file(kServer, copy);
  // The folder and comreg's path travel as the shell's $0 and $1, so they need no escaping inside
  // the script. With exec the exit code is comreg's own.
  const ProcessResult r = testing_gw::RunProcess(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" ./libgwtestcom.so", tmp_.File("copy"), kComreg});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Registering the copy replaced the path stored for the same class id.
  EXPECT_EQ(ClassesRootValue(item + "\\InprocServer32"), copy);
}

TEST_F(ComServerTest, CreationByClassIdAndByProgId) {
  ComPtr<IGwItem> item = plat::CreateComObject<IGwItem>(CLSID_GwItem);
  EXPECT_EQ(NameOf(item.Get()), "");  // a new object starts empty
  // The second letter takes two bytes in UTF-8 and one unit in UTF-16, so this shows that a name
  // survives both conversions.
  EXPECT_EQ(item->put_Name(ComBstr("K\xC3\xB8ru").Get()), plat::S_OK);
  EXPECT_EQ(NameOf(item.Get()), "K\xC3\xB8ru");
  // CURRENCY counts ten-thousandths, so 123456 is 12.3456.
  EXPECT_EQ(item->put_Amount(plat::CURRENCY{123456}), plat::S_OK);
  plat::CURRENCY amount{};
  EXPECT_EQ(item->get_Amount(&amount), plat::S_OK);
  EXPECT_EQ(amount.int64, 123456);

  plat::CLSID clsid{};
  // ProgIDs are found whatever their case.
  EXPECT_EQ(plat::CLSIDFromProgID("GWTEST.gwitem", &clsid), plat::S_OK);
  EXPECT_EQ(clsid, CLSID_GwItem);
  ComPtr<plat::IDispatch> by_prog_id = plat::CreateOleObject("gwtest.GwItem");
  ComPtr<IGwItem> same_class;
  ASSERT_EQ(by_prog_id.As(&same_class), plat::S_OK);
  EXPECT_NE(same_class.Get(), item.Get());  // one new object per creation

  // IUnknown is the object's identity, whichever interface it is asked from.
  ComPtr<plat::IUnknown> a, b;
  // One IUnknown is asked from IGwItem and the other from IDispatch. COM promises equal pointers
  // for IUnknown alone, so only these two may be compared to tell whether it is one object.
  item.As(&a);
  ComPtr<plat::IDispatch> dispatch;
  item.As(&dispatch);
  dispatch.As(&b);
  EXPECT_EQ(a.Get(), b.Get());
}

// Checks the entries in the registry, then what creation reports without them: an HRESULT from the
// plain call, exceptions from the two wrappers.
TEST_F(ComServerTest, UnregistrationLeavesTheClassUnregistered) {
  for (int i = 0; i < 2; ++i) {  // a second run finds nothing to remove
    const ProcessResult r = Comreg({"-u", kServer});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(ClassesRootValue(Clsid(CLSID_GwItem) + "\\InprocServer32"), "(missing)");
  EXPECT_EQ(ClassesRootValue("gwtest.GwItem\\CLSID"), "(missing)");
  EXPECT_EQ(ClassesRootValue("TypeLib\\" + plat::GuidToString(gwtest::LIBID_gwtest)), "(missing)");
  EXPECT_EQ(ClassesRootValue("Interface\\" + plat::GuidToString(gwtest::IID_IGwItem)), "(missing)");

  ComPtr<IGwItem> item;
  EXPECT_EQ(plat::CoCreateInstance(CLSID_GwItem, nullptr, plat::CLSCTX_ALL, IGwItem::kIid, item.PutVoid()),
            plat::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(item.Get(), nullptr);
  // FAIL() records a failure and returns from the test; it does not throw, so the catch below
  // cannot swallow it.
  try {
    plat::CreateComObject<IGwItem>(CLSID_GwItem);
    FAIL();
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Class not registered");
    EXPECT_EQ(e.ErrorCode(), plat::REGDB_E_CLASSNOTREG);
  }
  // This fails a step earlier than the class id does, when the ProgID is looked up, hence the
  // other message.
  try {
    plat::CreateOleObject("gwtest.GwItem");
    FAIL();
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Invalid class string");
  }
}

// Follows the two things that hold the library, a live object and a server lock. DllCanUnloadNow
// answering S_OK only permits unloading; the library goes when CoFreeUnusedLibraries is called.
TEST_F(ComServerTest, ServerStaysLoadedWhileItsObjectsLive) {
  ComPtr<IGwItem> item = plat::CreateComObject<IGwItem>(CLSID_GwItem);
  // Must leave the library alone, since the item's code lives in it.
  plat::CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(CanUnloadNow(), plat::S_FALSE);
  item.Reset();
  EXPECT_EQ(CanUnloadNow(), plat::S_OK);

  // A server lock keeps it too.
  ComPtr<plat::IClassFactory> factory;
  ASSERT_EQ(plat::CoGetClassObject(CLSID_GwItem, plat::CLSCTX_INPROC_SERVER, nullptr, plat::IID_IClassFactory,
                                   factory.PutVoid()),
            plat::S_OK);
  // The lock is counted by the server and not by this factory pointer, so it outlasts the release
  // on the next line.
  EXPECT_EQ(factory->LockServer(1), plat::S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), plat::S_FALSE);
  plat::CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded());
  // The first factory is gone, so another one is fetched to undo the lock. Each LockServer(1)
  // needs its LockServer(0), or TearDown would find the library still loaded.
  plat::CoGetClassObject(CLSID_GwItem, plat::CLSCTX_INPROC_SERVER, nullptr, plat::IID_IClassFactory,
                         factory.PutVoid());
  factory->LockServer(0);
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), plat::S_OK);
  plat::CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded());

  // The next creation loads it again.
  item = plat::CreateComObject<IGwItem>(CLSID_GwItem);
  EXPECT_TRUE(Loaded());
}

TEST_F(ComServerTest, EnumerationWithNextSkipResetAndClone) {
  ComPtr<IGwItems> items = NewItems({"a", "b", "c"});
  ComPtr<plat::IUnknown> unknown;
  ASSERT_EQ(items->get__NewEnum(unknown.Put()), plat::S_OK);
  ComPtr<plat::IEnumVARIANT> walk;
  ASSERT_EQ(unknown.As(&walk), plat::S_OK);
  // The callback asks the collection for its enumerator again. That rewinds `walk` too, as both
  // are the same object with one position.
  testing_gw::ExpectSharedEnumerationOfThree(walk.Get(), TakeItemName,
                                             [&] { ASSERT_EQ(items->get__NewEnum(unknown.Put()), plat::S_OK); });
}

TEST_F(ComServerTest, FailingMethodsLeaveErrorInfo) {
  ComPtr<IGwItems> items = NewItems({"a"});
  // With one item in the list, 1 is the first index past the end and -1 lies below the start.
  for (int32_t index : {1, -1}) {
    // The pointer is never followed. It only has to differ from null, so that the check below
    // proves the method cleared it.
    IGwItem* result = reinterpret_cast<IGwItem*>(&index);  // anything but null
    EXPECT_EQ(items->Item(index, &result), plat::E_UNEXPECTED);
    EXPECT_EQ(result, nullptr);
    plat::GUID iid{};
    // Nothing follows the bar because the collection names no error source. Taking the record also
    // leaves the thread empty for the second index.
    EXPECT_EQ(TakeErrorInfo(&iid), "List index out of bounds (" + std::to_string(index) + ")|");
    EXPECT_EQ(iid, gwtest::IID_IGwItems);
  }
  ComPtr<plat::ISupportErrorInfo> support;
  ASSERT_EQ(items.As(&support), plat::S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(gwtest::IID_IGwItems), plat::S_OK);
  // IGwItem belongs to the items; the collection object itself does not implement it, so it does
  // not vouch for its errors.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(gwtest::IID_IGwItem), plat::S_FALSE);

  // The exception's own code when it has one; callers get it raised.
  ComPtr<IGwItem> item = plat::CreateComObject<IGwItem>(CLSID_GwItem);
  // Code 0 comes back as E_UNEXPECTED, and any other code comes back unchanged.
  struct Case {
    int32_t code;
    HRESULT hr;
  } cases[] = {{0, plat::E_UNEXPECTED}, {plat::E_ACCESSDENIED, plat::E_ACCESSDENIED}};
  for (const Case& c : cases) {
    try {
      // Raise itself only returns an HRESULT. SafeCallCheck turns the failure back into an
      // exception, with text and source taken from the error information.
      plat::SafeCallCheck(item->Raise(ComBstr("refused").Get(), c.code));
      FAIL();
    } catch (const plat::EOleException& e) {
      EXPECT_STREQ(e.what(), "refused");
      EXPECT_EQ(e.ErrorCode(), c.hr);
      EXPECT_EQ(e.Source(), "gwtest.GwItem");
    }
  }
  // A guarded method that succeeds leaves nothing behind.
  item->Raise(ComBstr("refused").Get(), 0);
  EXPECT_EQ(item->put_Name(ComBstr("x").Get()), plat::S_OK);
  EXPECT_EQ(TakeErrorInfo(), "none");
}

TEST_F(ComServerTest, AProgramLinkedThroughThePlatformTargetSharesErrorInformationWithAServer) {
  const struct {
    const char* program;
    const char* out;
  } cases[] = {
      {"com_error_probe", "List index out of bounds (5)\n"},
      // Without the export the server keeps a thread state of its own, and
      // what its method left never reaches the caller.
      {"com_error_probe_unexported", "none\n"},
  };
  // Both programs must exit with 0. What tells them apart is the printed error information, so the
  // whole output is compared.
  for (const auto& c : cases) {
    const ProcessResult r = testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/" + c.program});
    EXPECT_EQ(r.exit_code, 0) << c.program << r.out << r.err;
    EXPECT_EQ(r.out, c.out) << c.program;
  }
}

TEST_F(ComServerTest, LateBoundCallsByName) {
  ComPtr<plat::IDispatch> item = plat::CreateOleObject("gwtest.GwItem");
  // The first name is the member and the others are its parameters. Describe has id 5, and the
  // parameters answer with their positions: "count" is 1 and "prefix" is 0, in the order asked.
  const plat::OLECHAR* names[] = {u"describe", u"COUNT", u"Prefix"};
  plat::DISPID ids[3] = {};
  EXPECT_EQ(item->GetIDsOfNames(plat::IID_NULL, names, 3, plat::LOCALE_USER_DEFAULT, ids), plat::S_OK);
  EXPECT_EQ(std::vector<plat::DISPID>(ids, ids + 3), (std::vector<plat::DISPID>{5, 1, 0}));
  // One unknown name fails the whole call, yet every slot is still filled: 5 for the member and
  // DISPID_UNKNOWN for "suffix".
  const plat::OLECHAR* unknown[] = {u"Describe", u"suffix"};
  EXPECT_EQ(item->GetIDsOfNames(plat::IID_NULL, unknown, 2, 0, ids), plat::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], plat::DISPID_UNKNOWN);

  plat::OleInvoke(item.Get(), "Name", plat::DISPATCH_PROPERTYPUT, {ComVariant("card")});
  EXPECT_EQ(plat::Utf8FromBstr(plat::OleInvoke(item.Get(), "name", plat::DISPATCH_PROPERTYGET).Get().bstrVal),
            "card");
  // Arguments in their order, each converted to its parameter's type.
  const ComVariant described =
      plat::OleInvoke(item.Get(), "Describe", plat::DISPATCH_METHOD, {ComVariant("p"), ComVariant("7")});
  // The text "7" was converted to the integer that Describe takes, and "card" is the name put
  // above.
  EXPECT_EQ(plat::Utf8FromBstr(described.Get().bstrVal), "p:card:7");
  // The double is converted to currency on the way in, 12.3456 becoming 123456 ten-thousandths.
  plat::OleInvoke(item.Get(), "Amount", plat::DISPATCH_PROPERTYPUT, {ComVariant(12.3456)});
  const ComVariant amount = plat::OleInvoke(item.Get(), "Amount", plat::DISPATCH_PROPERTYGET);
  EXPECT_EQ(amount.Type(), plat::VT_CY);
  EXPECT_EQ(amount.Get().cyVal.int64, 123456);

  // A failure inside the method reaches a late-bound caller with the same text, code and source as
  // a call through the vtable.
  try {
    plat::OleInvoke(item.Get(), "Raise", plat::DISPATCH_METHOD, {ComVariant("boom"), ComVariant(0)});
    FAIL();
  } catch (const plat::EOleException& e) {
    EXPECT_STREQ(e.what(), "boom");
    EXPECT_EQ(e.ErrorCode(), plat::E_UNEXPECTED);
    EXPECT_EQ(e.Source(), "gwtest.GwItem");
  }
  // Here the name lookup fails, before any method runs, so the exception is a plain EOleSysError
  // without a source.
  try {
    plat::OleInvoke(item.Get(), "Missing", plat::DISPATCH_METHOD);
    FAIL();
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Unknown name. (Missing)");
    EXPECT_EQ(e.ErrorCode(), plat::DISP_E_UNKNOWNNAME);
  }

  ComPtr<plat::IDispatch> items = plat::CreateOleObject("gwtest.GwItems");
  EXPECT_EQ(plat::OleInvoke(items.Get(), "Add", plat::DISPATCH_METHOD, {ComVariant("x"), ComVariant(1)}).Type(),
            plat::VT_DISPATCH);
  EXPECT_EQ(plat::OleInvoke(items.Get(), "Count", plat::DISPATCH_PROPERTYGET).Get().lVal, 1);
  // Detach passes the variant's reference on to `first`, and TakeItemName clears it.
  plat::VARIANT first = plat::OleInvoke(items.Get(), "Item", plat::DISPATCH_PROPERTYGET, {ComVariant(0)}).Detach();
  EXPECT_EQ(TakeItemName(&first), "x");
  EXPECT_EQ(plat::OleInvoke(items.Get(), "_NewEnum", plat::DISPATCH_PROPERTYGET).Type(), plat::VT_UNKNOWN);
  try {
    // With both flags set the call still finds the indexed getter. It then fails inside Item, as
    // the collection holds one item.
    plat::OleInvoke(items.Get(), "Item", plat::DISPATCH_METHOD | plat::DISPATCH_PROPERTYGET, {ComVariant(9)});
    FAIL();
  } catch (const plat::EOleException& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (9)");
  }
}

// What Invoke answers to calls that do not fit the member.
TEST_F(ComServerTest, InvokeRefusesCallsThatDoNotFit) {
  ComPtr<plat::IDispatch> item = plat::CreateOleObject("gwtest.GwItem");
  // Invoke wants its arguments in reverse, so "x" is meant for count and "p" for prefix.
  ComVariant args[2] = {ComVariant("x"), ComVariant("p")};  // last argument first
  // These are bitwise copies that share the strings of `args`. They must not be cleared, and
  // `args` has to outlive them.
  plat::VARIANT raw[2] = {args[0].Get(), args[1].Get()};
  plat::DISPID put = plat::DISPID_PROPERTYPUT;
  // The four values in `params` are the arguments, the ids of the named ones, the number of
  // arguments and the number of named ones. `raw + 1` with a count of 1 therefore passes the
  // prefix alone.
  struct Case {
    const char* what;
    plat::DISPID id;
    plat::WORD flags;
    plat::DISPPARAMS params;
    HRESULT hr;
  } cases[] = {
      {"too few arguments", 5, plat::DISPATCH_METHOD, {raw + 1, nullptr, 1, 0}, plat::DISP_E_BADPARAMCOUNT},
      {"an argument of the wrong type", 5, plat::DISPATCH_METHOD, {raw, nullptr, 2, 0}, plat::DISP_E_TYPEMISMATCH},
      {"named arguments of a method", 5, plat::DISPATCH_METHOD, {raw, &put, 2, 1}, plat::DISP_E_NONAMEDARGS},
      {"a method read as property", 5, plat::DISPATCH_PROPERTYGET, {raw, nullptr, 2, 0}, plat::DISP_E_MEMBERNOTFOUND},
      {"an unknown id", 77, plat::DISPATCH_METHOD, {nullptr, nullptr, 0, 0}, plat::DISP_E_MEMBERNOTFOUND},
      {"a put without its name", 1, plat::DISPATCH_PROPERTYPUT, {raw, nullptr, 1, 0}, plat::S_OK},
  };
  for (Case& c : cases) {
    // 99 is no valid argument index here, so finding 0 afterwards shows that Invoke wrote it. The
    // index counts in the reversed array.
    plat::UINT arg_error = 99;
    ComVariant result;
    EXPECT_EQ(item->Invoke(c.id, plat::IID_NULL, 0, c.flags, &c.params, result.Out(), nullptr, &arg_error), c.hr)
        << c.what;
    if (c.hr == plat::DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(arg_error, 0u) << c.what;  // "x" for count, the last argument
    }
  }
  plat::DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The interface id parameter is reserved and must be IID_NULL. Everything else in this call fits
  // the Name getter, so the refusal can only come from the id.
  EXPECT_EQ(item->Invoke(1, gwtest::IID_IGwItem, 0, plat::DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
            plat::DISP_E_UNKNOWNINTERFACE);
}

// Members the object learns at run time are called late-bound like the
// table's, and refused the same way.
TEST_F(ComServerTest, RuntimeMembersAreCalledByName) {
  ComPtr<plat::IDispatch> learner = plat::CreateOleObject("gwtest.GwLearner");
  // Nothing has been learnt yet, so the name cannot be resolved.
  EXPECT_THROW(plat::OleInvoke(learner.Get(), "Echo", plat::DISPATCH_METHOD), plat::EOleSysError);
  // Each name is learnt with two parameters. "learn" is stored as well, but a lookup by that name
  // still ends at the table's own member.
  for (const char* name : {"Echo", "Fail", "learn"})
    plat::OleInvoke(learner.Get(), "Learn", plat::DISPATCH_METHOD, {ComVariant(name), ComVariant(2)});

  const ComVariant echoed =
      plat::OleInvoke(learner.Get(), "ECHO", plat::DISPATCH_METHOD, {ComVariant("a"), ComVariant(7)});
  // The result spells the name as it was learnt, not as it was called, and the number 7 arrives as
  // text.
  EXPECT_EQ(plat::Utf8FromBstr(echoed.Get().bstrVal), "Echo(a,7)");

  const plat::OLECHAR* names[] = {u"echo", u"x"};
  plat::DISPID ids[2] = {};
  EXPECT_EQ(learner->GetIDsOfNames(plat::IID_NULL, names, 1, 0, ids), plat::S_OK);
  // "Echo" was learnt first and so has the first run-time id.
  EXPECT_EQ(ids[0], plat::RuntimeMembers::kFirstRuntimeId);
  EXPECT_EQ(learner->GetIDsOfNames(plat::IID_NULL, names, 2, 0, ids), plat::DISP_E_UNKNOWNNAME)
      << "run-time members have no named parameters";
  const plat::OLECHAR* learn[] = {u"LEARN"};
  EXPECT_EQ(learner->GetIDsOfNames(plat::IID_NULL, learn, 1, 0, ids), plat::S_OK);
  EXPECT_EQ(ids[0], 1) << "the table's member wins";

  try {
    // The second argument only makes up the count of two; the message is the first.
    plat::OleInvoke(learner.Get(), "Fail", plat::DISPATCH_METHOD, {ComVariant("no way"), ComVariant("")});
    FAIL();
  } catch (const plat::EOleException& e) {
    EXPECT_STREQ(e.what(), "no way");
    EXPECT_EQ(e.Source(), "gwtest.GwLearner");
  }

  ComVariant arg("x");
  plat::VARIANT raw[1] = {arg.Get()};
  plat::DISPPARAMS one{raw, nullptr, 1, 0};
  ComVariant result;
  const plat::DISPID echo = plat::RuntimeMembers::kFirstRuntimeId;
  // Echo was learnt with two parameters and gets one. Unlike OleInvoke, the direct call returns
  // the code and does not throw.
  EXPECT_EQ(learner->Invoke(echo, plat::IID_NULL, 0, plat::DISPATCH_METHOD, &one, result.Out(), nullptr, nullptr),
            plat::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(learner->Invoke(echo, plat::IID_NULL, 0, plat::DISPATCH_PROPERTYGET, &one, result.Out(), nullptr,
                            nullptr),
            plat::DISP_E_MEMBERNOTFOUND);
  // Three members were learnt, so the ids in use end at echo + 2.
  EXPECT_EQ(learner->Invoke(echo + 9, plat::IID_NULL, 0, plat::DISPATCH_METHOD, &one, result.Out(), nullptr,
                            nullptr),
            plat::DISP_E_MEMBERNOTFOUND);
}

// What a caller that knows nothing of the object can find out: the
// walk the automation dump makes.
TEST_F(ComServerTest, TypeInformationDescribesTheMembers) {
  ComPtr<plat::IDispatch> item = plat::CreateOleObject("gwtest.GwItem");
  plat::UINT count = 0;
  EXPECT_EQ(item->GetTypeInfoCount(&count), plat::S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<plat::ITypeInfo> info;
  // There is one type description, so 0 is the only index accepted.
  EXPECT_EQ(item->GetTypeInfo(1, 0, info.Put()), plat::DISP_E_BADINDEX);
  ASSERT_EQ(item->GetTypeInfo(0, plat::LOCALE_SYSTEM_DEFAULT, info.Put()), plat::S_OK);

  plat::TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), plat::S_OK);
  EXPECT_EQ(attr->guid, gwtest::IID_IGwItem);
  EXPECT_EQ(attr->typekind, plat::TKIND_DISPATCH);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_NE(attr->wTypeFlags & plat::TYPEFLAG_FDUAL, 0);
  std::vector<std::string> funcs;
  // Each description belongs to the type information and goes back through ReleaseFuncDesc once
  // its fields are copied into text. The attributes are held until after the loop, whose bound
  // they supply.
  for (plat::UINT i = 0; i < attr->cFuncs; ++i) {
    plat::FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), plat::S_OK);
    ComBstr name;
    EXPECT_EQ(info->GetDocumentation(desc->memid, name.Out(), nullptr, nullptr, nullptr), plat::S_OK);
    funcs.push_back(std::to_string(desc->memid) + " " + name.Utf8() + " kind " + std::to_string(desc->invkind) +
                    " params " + std::to_string(desc->cParams) + " result " +
                    std::to_string(desc->elemdescFunc.tdesc.vt));
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  // Kinds are 1 for a method, 2 for a getter and 4 for a putter. Results are variant types: 8 is a
  // BSTR, 3 a 32-bit integer, 6 currency and 24 void. The trailing out parameter counts as the
  // result, which is why Describe shows two parameters and result 8.
  EXPECT_EQ(funcs, (std::vector<std::string>{
                       "1 Name kind 2 params 0 result 8", "1 Name kind 4 params 1 result 24",
                       "2 Value kind 2 params 0 result 3", "2 Value kind 4 params 1 result 24",
                       "3 Amount kind 2 params 0 result 6", "3 Amount kind 4 params 1 result 24",
                       "4 Raise kind 1 params 2 result 24", "5 Describe kind 1 params 2 result 8"}));

  plat::BSTR names[3] = {};
  plat::UINT got = 0;
  ASSERT_EQ(info->GetNames(5, names, 3, &got), plat::S_OK);
  ASSERT_EQ(got, 3u);
  std::vector<std::string> texts;
  // Attach takes over each BSTR, so all three are freed here.
  for (plat::BSTR& n : names) texts.push_back(ComBstr::Attach(n).Utf8());
  EXPECT_EQ(texts, (std::vector<std::string>{"Describe", "prefix", "count"}));
  ComBstr type_name, type_doc;
  // MEMBERID_NIL asks about the interface itself and not one of its members.
  ASSERT_EQ(info->GetDocumentation(plat::MEMBERID_NIL, type_name.Out(), type_doc.Out(), nullptr, nullptr),
            plat::S_OK);
  EXPECT_EQ(type_name.Utf8(), "IGwItem");
  EXPECT_EQ(type_doc.Utf8(), "Dispatch interface for GwItem Object");
  plat::VARDESC* var = nullptr;
  plat::FUNCDESC* beyond = nullptr;
  EXPECT_EQ(info->GetVarDesc(0, &var), plat::TYPE_E_ELEMENTNOTFOUND);
  // The item has eight functions, numbered 0 to 7, so 8 is the first index beyond them.
  EXPECT_EQ(info->GetFuncDesc(8, &beyond), plat::TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info->GetDocumentation(99, nullptr, nullptr, nullptr, nullptr), plat::TYPE_E_ELEMENTNOTFOUND);

  // The collection's flags and the types of an indexed getter.
  ComPtr<plat::IDispatch> items = plat::CreateOleObject("gwtest.GwItems");
  ASSERT_EQ(items->GetTypeInfo(0, 0, info.Put()), plat::S_OK);
  plat::FUNCDESC* item_desc = nullptr;
  plat::FUNCDESC* enum_desc = nullptr;
  // Functions are fetched by place in the member table, not by dispatch id: Item is at 1 and
  // _NewEnum at 2.
  ASSERT_EQ(info->GetFuncDesc(1, &item_desc), plat::S_OK);
  ASSERT_EQ(info->GetFuncDesc(2, &enum_desc), plat::S_OK);
  EXPECT_EQ(item_desc->wFuncFlags, plat::FUNCFLAG_FDEFAULTCOLLELEM);
  EXPECT_EQ(item_desc->cParams, 1);
  EXPECT_EQ(item_desc->lprgelemdescParam[0].tdesc.vt, plat::VT_I4);
  EXPECT_EQ(item_desc->elemdescFunc.tdesc.vt, plat::VT_DISPATCH);
  EXPECT_EQ(enum_desc->wFuncFlags, plat::FUNCFLAG_FHIDDEN);
  EXPECT_EQ(enum_desc->elemdescFunc.tdesc.vt, plat::VT_UNKNOWN);
  info->ReleaseFuncDesc(item_desc);
  info->ReleaseFuncDesc(enum_desc);
}

TEST_F(ComServerTest, CreationFailuresNameTheirCause) {
  const plat::CLSID fake = {0xFEEDFACE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const std::string key = Clsid(fake) + "\\InprocServer32";
  // The cases share one class id and one key, and each overwrites the path of the case before. The
  // unregistered case has to stay first, because nothing removes the key again.
  struct Case {
    const char* what;
    std::string server;  // "" for no registration
    HRESULT hr;
  } cases[] = {
      {"not registered", "", plat::REGDB_E_CLASSNOTREG},
      {"no such file", tmp_.File("missing.so"), plat::HRESULT_FROM_WIN32(plat::ERROR_MOD_NOT_FOUND)},
      {"no DllGetClassObject", kNoEntries, plat::CO_E_ERRORINDLL},
      {"a server without the class", kServer, plat::CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    if (!c.server.empty()) SetClassesRootValue(key, c.server);
    ComPtr<plat::IUnknown> object;
    EXPECT_EQ(plat::CoCreateInstance(fake, nullptr, plat::CLSCTX_INPROC_SERVER, plat::IID_IUnknown,
                                     object.PutVoid()),
              c.hr)
        << c.what;
  }
  ComPtr<plat::IUnknown> object;
  // The class is registered as an in-process server only, so asking for a separate process finds
  // nothing.
  EXPECT_EQ(plat::CoCreateInstance(CLSID_GwItem, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IUnknown,
                                   object.PutVoid()),
            plat::REGDB_E_CLASSNOTREG);
  // Here the class is found and the object made, but an item is no enumerator; only the collection
  // implements that interface.
  EXPECT_EQ(plat::CoCreateInstance(CLSID_GwItem, nullptr, plat::CLSCTX_ALL, plat::IID_IEnumVARIANT,
                                   object.PutVoid()),
            plat::E_NOINTERFACE);
  // Apartments belong to threads, so the fixture's CoInitialize does not count for this one. The
  // join keeps the thread inside the test's lifetime.
  std::thread([] {  // a thread that never entered an apartment
    ComPtr<plat::IUnknown> object;
    EXPECT_EQ(plat::CoCreateInstance(CLSID_GwItem, nullptr, plat::CLSCTX_ALL, plat::IID_IUnknown,
                                     object.PutVoid()),
              plat::CO_E_NOTINITIALIZED);
  }).join();

  plat::CLSID clsid{};
  SetClassesRootValue("broken.Prog\\CLSID", "not a guid");
  // An empty name, one with a backslash, one whose class id does not parse and one that is not
  // there all give the same code.
  for (const char* prog_id : {"", "gwtest\\GwItem", "broken.Prog", "nobody.Here"}) {
    EXPECT_EQ(plat::CLSIDFromProgID(prog_id, &clsid), plat::CO_E_CLASSSTRING) << prog_id;
  }
  // A store that cannot be read is not taken for a missing class.
  testing_gw::WriteFile(tmp_.File("not-a-folder"), "");
  // A plain file now stands where the registry folder is expected. The variable gets its old value
  // back at the end of the test, before TearDown.
  testing_gw::ScopedEnv bad_root("GW_REGISTRY_ROOT", tmp_.File("not-a-folder"));
  EXPECT_EQ(plat::CoCreateInstance(CLSID_GwItem, nullptr, plat::CLSCTX_ALL, plat::IID_IUnknown, object.PutVoid()),
            plat::REGDB_E_READREGDB);
}

// These need neither a registry nor the fixture. No library, two libraries and an unknown option
// are each refused as wrong usage.
TEST(ComregTest, HelpAndUsageErrors) {
  testing_gw::ExpectHelp(kComreg);
  testing_gw::ExpectUsageError(kComreg, Comreg({}), "");
  testing_gw::ExpectUsageError(kComreg, Comreg({"a.so", "b.so"}), "");
  testing_gw::ExpectUsageError(kComreg, Comreg({"-x", "a.so"}), "comreg: unknown option -x\n");
}

TEST(ComregTest, FailuresSayWhy) {
  TempDir tmp;
  // Without the fixture the test sets its own registry, so that comreg cannot reach another one.
  testing_gw::ScopedEnv root("GW_REGISTRY_ROOT", tmp.File("registry"));
  const std::string missing = tmp.File("libmissing.so");
  ProcessResult r = Comreg({missing});
  EXPECT_EQ(r.exit_code, 1);
  // Only the start and the end of the message are compared, as the wording in between comes from
  // the system's loader. Searching backwards from position 0 matches at the start or not at all.
  EXPECT_EQ(r.err.rfind("comreg: cannot load " + missing + ": " + missing + ": cannot open shared object file", 0),
            0u)
      << r.err;
  // The last six characters are the code 126 in brackets and the newline; 126 is the Win32 error
  // for a module that was not found.
  EXPECT_EQ(r.err.substr(r.err.size() - 6), "(126)\n") << r.err;

  // This library loads, so the failure moves on to the missing entry point, error 127.
  r = Comreg({"-u", kNoEntries});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "comreg: " + kNoEntries +
                       " has no entry DllUnregisterServer: The specified procedure could not be found. (127)\n");

  // The server's own reason, naming the key it could not write.
  testing_gw::WriteFile(tmp.File("registry"), "");
  // The registry path is now a plain file, so no key can be created below it. The type library's
  // key is the one reported, and 0x80070005 is access denied as an HRESULT.
  r = Comreg({kServer});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "comreg: DllRegisterServer of " + kServer + " failed: Cannot create HKEY_CLASSES_ROOT\\TypeLib\\" +
                       plat::GuidToString(gwtest::LIBID_gwtest) + "\\1.0: Access is denied. (" +
                       tmp.File("registry") + ") (0x80070005)\n");
}

}  // namespace
