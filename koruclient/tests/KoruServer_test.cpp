// libkoruclient.so as a COM server: what registration writes, creation by
// class id and ProgID, unloading, the type information late-bound callers
// and the object dump read, the vtable slots cardpaysvc binds to, and
// late-bound calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "koruclient/tests/KoruLibraryTest.h"
#include "platform/com/com_client.h"
#include "platform/com/com_create.h"
#include "platform/com/com_guid.h"
#include "platform/com/com_typeinfo.h"
#include "testing/ClassesRoot.h"
#include "testing/Process.h"

namespace koruclient {
namespace {

using plat::ComBstr;
using plat::ComPtr;
using plat::ComVariant;
using testing_gw::ClassesRootValue;

// One entry of the type library: an interface and the class whose only
// interface it is, with their ids as the library publishes them.
struct LibraryEntry {
  const char* interface_name;
  const char* iid;
  const char* class_name;
  const char* clsid;
  const char* class_help;  // "" for none
  // The members in table order: "id get|put|call Name(param,...)".
  std::vector<std::string> members;
};

// "i get Name" and "i put Name" for each comma-separated name, ids from 1.
std::vector<std::string> Properties(const std::string& names) {
  // Builds the member list of an interface made only of read-write properties.
  // "ErrorCode,ErrorMessage" gives "1 get ErrorCode", "1 put ErrorCode", "2 get ErrorMessage", "2
  // put ErrorMessage".
  std::vector<std::string> members;
  std::istringstream in(names);
  std::string name;
  // The id advances once per name, not once per line, because both accessors of a property share
  // one dispatch id. The order of the names therefore fixes the ids.
  for (int id = 1; std::getline(in, name, ','); ++id) {
    members.push_back(std::to_string(id) + " get " + name);
    members.push_back(std::to_string(id) + " put " + name);
  }
  return members;
}

// The published contract that the tests for registration, creation and type information loop over.
// The ids, names and member order here are what existing callers rely on, so a mismatch means that
// the library has changed for them. The list is built on the first call and then shared by
// reference.
const std::vector<LibraryEntry>& Library() {
  static const std::vector<LibraryEntry> entries = {
      {"IKORUTransaction",
       "{D516F993-E6E4-45F9-B3AE-3C7B2319554D}",
       "KORUTransaction",
       "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}",
       "KORUTransaction Object",
       {"1 call GetBinInfo(PAN,Mode)",
        "2 call Authorise(PAN,ExpiryDate,StartDate,IssueNumber,CSC,CardHolderName,Add1,Add2,Add3,Add4,Add5,"
        "Postcode,TransactionRef,Amount,TransactionType,TxRefGUID,Currency,AuxData,AuxDataEncodingMethod,"
        "ProcessMode,TID,EMVTerminalType)",
        "3 call AuthoriseToken(Token,LastFourDigits,CSC,TransactionRef,Amount,TransactionType,TxRefGUID,"
        "Currency,AuxData,AuxDataEncodingMethod,ProcessMode,TID,EMVTerminalType)",
        "4 call Settle(TxRefGUID)", "5 call PostReversal(TxRefGUID)",
        "6 call PostReferral(TxRefGUID,AuthStatus,Authcode,TransactionDateTime)",
        "7 call GetTransactions(StartDate,EndDate,SearchString,Status,Order)",
        "8 call GetTransactionInfo(TxRefGUID)",
        "9 call CreateToken(PAN,ExpiryDate,StartDate,IssueNumber,CardHolderName,Add1,Add2,Add3,Add4,Add5,"
        "Postcode,CustomerRef)",
        "10 call DeleteToken(Token)", "11 get ServerAddress", "11 put ServerAddress", "12 get Username",
        "12 put Username", "13 get Password", "13 put Password", "14 get PSPID", "14 put PSPID"}},
      {"IKORUCardInfo", "{168239E9-3F15-4266-AEFA-3927B26E84B1}", "KORUCardInfo",
       "{34B62EB0-A6D4-46AD-82E9-3BFB156E7453}", "KORUCardInfo Object",
       Properties("ErrorCode,ErrorMessage,CardScheme,CardIssuer,Supports,IssueLength,IssuePosition,"
                  "ValidFromLength,ValidFromPosition,PanLength,HotList,ServiceCodePosition,CountryCode")},
      {"IKORUTokenResponse", "{5F4C1E27-BA9C-4933-BDB6-8280244FC25A}", "KORUTokenResponse",
       "{EB546E3A-486C-486F-AE1C-04BEBF623896}", "KORUTokenResponse Object",
       Properties("ErrorCode,ErrorMessage,Token")},
      {"IKORUTransactionResult", "{42151762-C504-4390-A74C-03A4260AACAE}", "KORUTransactionResult",
       "{A5A0D4E0-DCEF-40DF-ABA2-9429B5C58625}", "KORUTransactionResult Object",
       Properties(
           "ErrorCode,ErrorMessage,TxRefGUID,CardIssuer,CardScheme,CardType,TID,MessageNo,AuthStatus,"
           "CSCAVSResponse,Authcode,TransactionRef,ResponseMsg,ReferralPhoneNo,TxDate,MerchantNo,Amount,"
           "MaskedCardNo,ProcessStatus,ProcessSeconds,AuxData,Currency")},
      {"IKORUTransactionSummaries",
       "{6CDDB353-C125-4566-88EC-97235262E180}",
       "KORUTransactionSummaries",
       "{E4125B84-5289-4A63-A550-3A48DF0C4D8C}",
       "KORUTransactionSummaries Object",
       {"1 get Count", "2 get Item(index)", "3 get _Emum"}},
      {"IKORUTransactionSummary", "{DAF430D3-0608-444C-8452-BE298E5B2FD6}", "KORUTransactionSummary",
       "{B7BC97E1-2B02-4B58-AE2A-8D932D5833AF}", "",
       Properties("ErrorCode,ErrorMessage,TxRefGUID,CardIssuer,CardScheme,AuthStatus,TransactionRef,TxDate,"
                  "MerchantNo,Amount,MaskedCardNo,Currency,Settled,SettledDate,TxType")},
  };
  return entries;
}

// Turns an id from the table into binary form. Text that does not parse is reported with the text
// itself, and the test then goes on with whatever the conversion left in the zeroed guid.
plat::CLSID GuidOf(const char* text) {
  plat::CLSID guid{};
  EXPECT_EQ(plat::CLSIDFromString(text, &guid), plat::S_OK) << text;
  return guid;
}

// The members of `object`'s type information, written like
// LibraryEntry::members, and its name and help text.
std::vector<std::string> MembersOf(plat::IDispatch* object, std::string* name, std::string* help) {
  // Index 0 is the only one that IDispatch defines for an object's own type information.
  ComPtr<plat::ITypeInfo> info;
  EXPECT_EQ(object->GetTypeInfo(0, 0, info.Put()), plat::S_OK);
  ComBstr type_name, type_help;
  // MEMBERID_NIL asks for the name and help of the interface itself instead of one of its members.
  info->GetDocumentation(plat::MEMBERID_NIL, type_name.Out(), type_help.Out(), nullptr, nullptr);
  *name = type_name.Utf8();
  *help = type_help.Utf8();
  plat::TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), plat::S_OK);
  // The dual flag says that the interface can be called both through its vtable and through
  // IDispatch::Invoke. The tests below use both ways.
  EXPECT_EQ(attr->wTypeFlags & plat::TYPEFLAG_FDUAL, plat::TYPEFLAG_FDUAL);
  std::vector<std::string> members;
  // A property has one function description per accessor, so its get and put arrive as two entries
  // with the same memid. Index order is kept, since the caller compares the whole list in
  // sequence.
  for (plat::UINT i = 0; i < attr->cFuncs; ++i) {
    plat::FUNCDESC* desc = nullptr;
    EXPECT_EQ(info->GetFuncDesc(i, &desc), plat::S_OK);
    // The first name is the member's own and the rest are its parameters. Authorise is the longest
    // with 22 parameters, so it needs 23 of the 32 places.
    plat::BSTR names[32] = {};
    plat::UINT count = 0;
    info->GetNames(desc->memid, names, 32, &count);
    const char* kind = desc->invkind == plat::INVOKE_FUNC          ? "call"
                       : desc->invkind == plat::INVOKE_PROPERTYGET ? "get"
                                                                   : "put";
    std::string line = std::to_string(desc->memid) + " " + kind + " " + plat::Utf8FromBstr(names[0]);
    // The first parameter opens the bracket and the last one closes it. Settle has a count of 2,
    // so p = 1 does both and gives "Settle(TxRefGUID)". A count of 1 adds no brackets at all, as
    // in "1 get Count". Put accessors are left out because the table lists them by name only.
    for (plat::UINT p = 1; p < count && desc->invkind != plat::INVOKE_PROPERTYPUT; ++p) {
      line += (p == 1 ? "(" : ",") + plat::Utf8FromBstr(names[p]) + (p + 1 == count ? ")" : "");
    }
    // GetNames hands the strings over to the caller, so each one has to be freed here, including
    // the parameter names of a put that were not printed.
    for (plat::UINT p = 0; p < count; ++p) plat::SysFreeString(names[p]);
    members.push_back(line);
    info->ReleaseFuncDesc(desc);
  }
  // Released only after the loop, which reads cFuncs from it on every pass.
  info->ReleaseTypeAttr(attr);
  return members;
}

// The vtable slot of a virtual member function. On this platform (the
// Itanium C++ ABI of g++ and clang) a pointer to a virtual member holds 1
// plus the slot's byte offset in the vtable.
template <class I, class F>
size_t SlotOf(F I::*member) {
  // The two words of a member function pointer under that ABI: the encoded slot or address, and
  // the adjustment to the object pointer, which plays no part in the slot number.
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adjust;
  };
  // Stops the build where member pointers have another size, since the copy below would then read
  // the wrong bytes.
  static_assert(sizeof(member) == sizeof(Raw));
  Raw raw;
  // Copying the bytes is the way to look inside, because the language has no cast from a member
  // pointer to an integer.
  std::memcpy(&raw, &member, sizeof raw);
  // With 8-byte pointers, a member at byte offset 56 is stored as 57, and (57 - 1) / 8 gives slot
  // 7. The result has no meaning for a member that is not virtual.
  return (raw.ptr - 1) / sizeof(void*);
}

using KoruServerTest = KoruLibraryTest;

TEST_F(KoruServerTest, RegistrationWritesTheTypeLibraryAndTheSixClasses) {
  EXPECT_EQ(ClassesRootValue("TypeLib\\{F7DC71DD-1078-4548-BD33-E7CC792384E7}\\1.0"), "koruclient Library");
  EXPECT_EQ(ClassesRootValue("TypeLib\\{F7DC71DD-1078-4548-BD33-E7CC792384E7}\\1.0\\0\\linux64"), kLibrary);
  for (const LibraryEntry& e : Library()) {
    const std::string clsid = std::string("CLSID\\") + e.clsid;
    const std::string prog_id = std::string("koruclient.") + e.class_name;
    EXPECT_EQ(ClassesRootValue(std::string("Interface\\") + e.iid), e.interface_name);
    // A class without help text must have no default value at all, which ClassesRootValue shows as
    // "(missing)". In the table this holds for KORUTransactionSummary alone.
    EXPECT_EQ(ClassesRootValue(clsid), *e.class_help ? e.class_help : "(missing)") << e.class_name;
    EXPECT_EQ(ClassesRootValue(clsid + "\\InprocServer32"), kLibrary);
    EXPECT_EQ(ClassesRootValue(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesRootValue(clsid + "\\ProgID"), prog_id);
    EXPECT_EQ(ClassesRootValue(clsid + "\\TypeLib"), "{F7DC71DD-1078-4548-BD33-E7CC792384E7}");
    // The ProgID and the class id have to point at each other. CreateOleObject starts from this
    // direction.
    EXPECT_EQ(ClassesRootValue(prog_id + "\\CLSID"), e.clsid);
  }
}

TEST_F(KoruServerTest, EveryClassIsCreatedByClassIdAndProgIdUntilUnregistered) {
  for (const LibraryEntry& e : Library()) {
    ComPtr<plat::IDispatch> by_id = plat::CreateComObject<plat::IDispatch>(GuidOf(e.clsid));
    ComPtr<plat::IUnknown> offers_its_interface;
    // Creation asked only for IDispatch, so this query proves that the object also answers to its
    // own interface id.
    EXPECT_EQ(by_id->QueryInterface(GuidOf(e.iid), offers_its_interface.PutVoid()), plat::S_OK);
    ComPtr<plat::IDispatch> by_prog_id = plat::CreateOleObject(std::string("koruclient.") + e.class_name);
    // Each creation must give a new object. A shared one would mix up the state of two callers.
    EXPECT_NE(by_prog_id.Get(), by_id.Get()) << e.class_name;
    // The pointers of this pass still hold objects, so the library must refuse to be unloaded.
    EXPECT_EQ(CanUnloadNow(), plat::S_FALSE);
  }
  // The pointers went out of scope with the loop, so no object is left and the answer turns to
  // S_OK. One leaked reference in any of the six classes would show here.
  EXPECT_EQ(CanUnloadNow(), plat::S_OK);
  // COM drops a library only after asking its CanUnloadNow, so the order matters: release the
  // objects first, then free, then look whether the library is gone.
  plat::CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded());

  const testing_gw::ProcessResult r =
      testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", "-u", kLibrary});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ClassesRootValue("CLSID\\{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}"), "(missing)");
  try {
    // Creation must now fail on the missing registration, with both the system's text and its
    // error code kept in the exception.
    plat::CreateComObject<IKORUTransaction>(CLSID_KORUTransaction);
    FAIL() << "created after unregistration";
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Class not registered");
    EXPECT_EQ(e.ErrorCode(), plat::REGDB_E_CLASSNOTREG);
  }
  EXPECT_THROW(plat::CreateOleObject("koruclient.KORUTransaction"), plat::EOleSysError);
}

TEST_F(KoruServerTest, NewResultObjectsStartEmptyAndKeepWhatIsPut) {
  ComPtr<IKORUCardInfo> card = plat::CreateComObject<IKORUCardInfo>(CLSID_KORUCardInfo);
  EXPECT_EQ(IntOf(card.Get(), &IKORUCardInfo::get_ErrorCode), 0);
  EXPECT_EQ(TextOf(card.Get(), &IKORUCardInfo::get_ErrorMessage), "");

  ComPtr<IKORUTransactionResult> result =
      plat::CreateComObject<IKORUTransactionResult>(CLSID_KORUTransactionResult);
  // CURRENCY counts ten-thousandths in a 64-bit integer, so the value goes in and out without any
  // rounding.
  EXPECT_EQ(result->put_Amount(plat::CURRENCY{123456}), plat::S_OK);  // 12.3456
  EXPECT_EQ(AmountOf(result.Get(), &IKORUTransactionResult::get_Amount), 123456);
  // The text holds a two-byte and a three-byte UTF-8 character. It has to survive the way to
  // UTF-16 and back.
  EXPECT_EQ(result->put_ResponseMsg(ComBstr("K\xC3\xB8ru \xE2\x82\xAC").Get()), plat::S_OK);
  EXPECT_EQ(TextOf(result.Get(), &IKORUTransactionResult::get_ResponseMsg), "K\xC3\xB8ru \xE2\x82\xAC");
  EXPECT_EQ(result->put_AuthStatus(-7), plat::S_OK);  // values are never checked
  EXPECT_EQ(IntOf(result.Get(), &IKORUTransactionResult::get_AuthStatus), -7);
  // A null out pointer is answered with an error code instead of being written through.
  EXPECT_EQ(result->get_TxDate(nullptr), plat::E_POINTER);
}

TEST_F(KoruServerTest, TypeInformationNamesEveryMemberWithItsDispatchId) {
  for (const LibraryEntry& e : Library()) {
    ComPtr<plat::IDispatch> object = plat::CreateComObject<plat::IDispatch>(GuidOf(e.clsid));
    std::string name, help;
    // Compares names, kinds, dispatch ids, parameter names and order in one go, so a member that
    // was added, dropped or moved fails here.
    EXPECT_EQ(MembersOf(object.Get(), &name, &help), e.members) << e.interface_name;
    EXPECT_EQ(name, e.interface_name);
    // This is the interface's help text, built from the class name. It is there even for the class
    // that has no help text of its own.
    EXPECT_EQ(help, std::string("Dispatch interface for ") + e.class_name + " Object");
  }
}

// cardpaysvc calls these through its compiled vtables: after the three
// IUnknown and four IDispatch slots, every member in dispatch-id order,
// a property's get accessor before its put accessor.
TEST_F(KoruServerTest, VtableSlotsFollowTheDispatchIds) {
  // Slots count from 0, so the seven inherited ones are 0 to 6 and the first own member gets 7. A
  // method of IKORUTransaction sits at 6 plus its dispatch id: DeleteToken has id 10 and slot 16.
  EXPECT_EQ(SlotOf(&IKORUTransaction::GetBinInfo), 7u);
  EXPECT_EQ(SlotOf(&IKORUTransaction::Authorise), 8u);
  EXPECT_EQ(SlotOf(&IKORUTransaction::DeleteToken), 16u);
  // From here on each id takes two slots. ServerAddress has id 11, with its get at 17 and its put
  // at 18.
  EXPECT_EQ(SlotOf(&IKORUTransaction::put_ServerAddress), 18u);
  EXPECT_EQ(SlotOf(&IKORUTransaction::put_Username), 20u);
  EXPECT_EQ(SlotOf(&IKORUTransaction::put_Password), 22u);
  EXPECT_EQ(SlotOf(&IKORUTransaction::put_PSPID), 24u);
  EXPECT_EQ(SlotOf(&IKORUTransactionResult::get_ErrorCode), 7u);
  EXPECT_EQ(SlotOf(&IKORUTransactionResult::get_ErrorMessage), 9u);
  // Where all members are read-write properties, the get of id n is at 7 + 2 * (n - 1) and the put
  // one slot later. AuthStatus has id 9: 7 + 16 = 23. Currency has id 22, so its put is at 8 + 42
  // = 50.
  EXPECT_EQ(SlotOf(&IKORUTransactionResult::get_AuthStatus), 23u);
  EXPECT_EQ(SlotOf(&IKORUTransactionResult::get_Amount), 39u);
  EXPECT_EQ(SlotOf(&IKORUTransactionResult::put_Currency), 50u);
  EXPECT_EQ(SlotOf(&IKORUCardInfo::put_CountryCode), 32u);
  EXPECT_EQ(SlotOf(&IKORUTokenResponse::get_Token), 11u);
  EXPECT_EQ(SlotOf(&IKORUTransactionSummary::put_TxType), 36u);
  // The members of this interface have a get only, so each id takes one slot: id 3 gives 6 + 3 =
  // 9.
  EXPECT_EQ(SlotOf(&IKORUTransactionSummaries::get__Emum), 9u);
}

TEST_F(KoruServerTest, LateBoundCallsReachTheMembersByName) {
  ComPtr<plat::IDispatch> transaction = plat::CreateOleObject("koruclient.KORUTransaction");
  // The first name is the member and the others are parameters of it. The small "a" checks that
  // case is ignored.
  const plat::OLECHAR* authorise[] = {u"authorise", u"Amount", u"EMVTerminalType"};
  plat::DISPID ids[3] = {};
  EXPECT_EQ(transaction->GetIDsOfNames(plat::IID_NULL, authorise, 3, 0, ids), plat::S_OK);
  // The member gives its dispatch id, while parameters give their position counted from 0: Amount
  // is the 14th of the 22, hence 13, and EMVTerminalType is the last, hence 21.
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 13);
  EXPECT_EQ(ids[2], 21);

  plat::OleInvoke(transaction.Get(), "Username", plat::DISPATCH_PROPERTYPUT, {ComVariant("K\xC3\xB8ru")});
  const ComVariant name = plat::OleInvoke(transaction.Get(), "USERNAME", plat::DISPATCH_PROPERTYGET);
  ASSERT_EQ(name.Type(), plat::VT_BSTR);
  EXPECT_EQ(plat::Utf8FromBstr(name.Get().bstrVal), "K\xC3\xB8ru");

  // A refused card number needs no service: the result comes back at once.
  const ComVariant e("");
  // The arguments stand in the declared order, so the empty ones keep the places: TransactionRef
  // is 13th, Amount 14th, TransactionType 15th and Currency 17th. The card number ends in 2
  // instead of 1, which makes its Luhn sum 31, not a multiple of 10.
  const ComVariant result = plat::OleInvoke(transaction.Get(), "Authorise", plat::DISPATCH_METHOD,
                                            {ComVariant("4111111111111112"),
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             e,
                                             ComVariant("000042"),
                                             ComVariant("12.50"),
                                             ComVariant(int32_t{1}),
                                             e,
                                             ComVariant("GBP"),
                                             e,
                                             e,
                                             ComVariant(int32_t{0}),
                                             e,
                                             e});
  // Must stop the test on another type, because the next call uses the variant as an object
  // pointer.
  ASSERT_EQ(result.Type(), plat::VT_DISPATCH);
  const ComVariant code = plat::OleInvoke(result.Get().pdispVal, "ErrorCode", plat::DISPATCH_PROPERTYGET);
  EXPECT_EQ(code.Get().lVal, 51617);

  // A failure inside the member comes back with its description.
  try {
    // This card number passes the Luhn check with a sum of 30, so the call gets as far as the
    // amount, which is not a number.
    plat::OleInvoke(transaction.Get(), "Authorise", plat::DISPATCH_METHOD,
                    {ComVariant("4111111111111111"),
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     e,
                     ComVariant("000042"),
                     ComVariant("ten"),
                     ComVariant(int32_t{1}),
                     e,
                     e,
                     e,
                     e,
                     ComVariant(int32_t{0}),
                     e,
                     e});
    FAIL() << "no exception";
  } catch (const plat::EOleException& failure) {
    // The caller sees the member's own error code, not the general DISP_E_EXCEPTION with which
    // Invoke reports such a failure. The text and the source come along with it.
    EXPECT_EQ(failure.ErrorCode(), plat::E_UNEXPECTED);
    EXPECT_STREQ(failure.what(), "'ten' is not a valid floating point value");
    EXPECT_EQ(failure.Source(), "koruclient.KORUTransaction");
  }

  ComPtr<plat::IDispatch> summaries = plat::CreateOleObject("koruclient.KORUTransactionSummaries");
  const plat::OLECHAR* emum[] = {u"_Emum"};
  // Only one name is asked for, so only ids[0] is written and the other two still hold the earlier
  // results. The odd spelling is part of the published name and has to stay.
  EXPECT_EQ(summaries->GetIDsOfNames(plat::IID_NULL, emum, 1, 0, ids), plat::S_OK);
  EXPECT_EQ(ids[0], 3);
  // The property gives a plain IUnknown. Whoever wants to walk the list has to ask it for
  // IEnumVARIANT.
  EXPECT_EQ(plat::OleInvoke(summaries.Get(), "_Emum", plat::DISPATCH_PROPERTYGET).Type(), plat::VT_UNKNOWN);
}

}  // namespace
}  // namespace koruclient
