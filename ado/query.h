// A read-only dataset over a recordset (vcl::TDataSet): what a caller
// navigates and reads fields from after a query ran.
//
//   ado::Query query;
//   query.SetRecordset(connection.OpenRecordset("select id, amount from t"));
//   for (; !query.Eof(); query.Next()) use(query.Fields(0).AsString(), query.FieldByName("amount").AsFloat());
//   query.Close();
//
// SetRecordset closes the dataset and opens it on the recordset, on its
// first record; RecordCount() is the recordset's exact count, RecNo() the
// record's number from 1. Close and Open again start over at the first
// record; Open without a recordset raises EDatabaseError "Query has no
// recordset".
//
// Fields, one per column, by the column's declared type:
//   integer, smallint, tinyint, unsigned smallint     ftInteger
//   bigint, unsigned int, unsigned bigint             ftLargeint
//   double, float, real                               ftFloat
//   numeric, decimal, money                           ftFMTBcd (exact)
//   bit                                               ftBoolean
//   date, time, timestamp                             ftDate, ftTime, ftDateTime
//   char, varchar (and a column of no declared type)  ftString, as long
//                                                     as the longest value
//   long varchar                                      ftMemo
//   binary, long binary                               ftBlob
// A null reads as the field kinds say (vcl/Field.h: "", 0, False). A value
// that its column's kind cannot hold (a text in an integer column, which
// the database file allows) raises plat::EOleException kCannotConvert
// naming the column and the record when the field is read. Long values
// are read through CreateBlobStream (read mode only).
//
// Nothing is written: Edit, Insert, Append and Delete raise EDatabaseError
// "Cannot modify a read-only dataset".
#pragma once

#include <memory>

#include "ado/recordset.h"
#include "vcl/DataSet.h"

namespace ado {

class Query : public vcl::TDataSet {
 public:
  Query();
  ~Query() override;

  void SetRecordset(std::shared_ptr<const Recordset> recordset);
  const std::shared_ptr<const Recordset>& GetRecordset() const { return recordset_; }

  bool GetFieldData(vcl::TField& field, void* buffer) override;
  std::unique_ptr<vcl::TStream> CreateBlobStream(vcl::TField& field, vcl::TBlobStreamMode mode) override;
  bool BookmarkValid(const vcl::TBookmark& bookmark) override;
  int CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) override;

 protected:
  vcl::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vcl::TRecordBuffer& buffer) override;
  vcl::TGetResult GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool check_error) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = Count() + 1; }
  void InternalSetToRecord(vcl::TRecordBuffer buffer) override { position_ = PositionOf(buffer); }
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(vcl::TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(vcl::TRecordBuffer buffer, const uint8_t* data) override;
  vcl::TBookmarkFlag GetBookmarkFlag(vcl::TRecordBuffer buffer) override;
  void SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) override;
  int GetRecNo() override;
  int GetRecordCount() override { return Count(); }
  bool GetCanModify() override { return false; }
  void InternalDelete() override;

 private:
  int Count() const;
  static int PositionOf(vcl::TRecordBuffer buffer);
  // The value of `field` in the active record; null when there is none.
  sqlany::ValueView CurrentValue(const vcl::TField& field) const;

  std::shared_ptr<const Recordset> recordset_;
  bool open_ = false;
  int position_ = 0;  // 0 before the first record, Count() + 1 after the last
};

}  // namespace ado
