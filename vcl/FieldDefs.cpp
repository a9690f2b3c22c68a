/*
 * Keeps column definitions in the order added, refusing empty and repeated names. Error messages
 * read the owner's name through a reference, so that string must outlive the list.
 */
#include "vcl/FieldDefs.h"

#include "vcl/DatabaseError.h"
#include "vcl/StrConv.h"

namespace vcl {

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError("Field name missing", owner_name_);
  if (IndexOf(name) >= 0)
    DatabaseError("Duplicate name '" + std::string(name) + "' in TFieldDefs", owner_name_);
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  def.FieldNo = Count() + 1;
  // The vector may move its elements when it grows, so a reference returned by an earlier Add must
  // not be kept across this one.
  defs_.push_back(std::move(def));
  return defs_.back();
}

const TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count())
    DatabaseError("List index out of bounds (" + IntToStr(index) + ")", owner_name_);
  return defs_[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::operator[](int index) {
  return const_cast<TFieldDef&>(static_cast<const TFieldDefs&>(*this)[index]);
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameText(defs_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace vcl
