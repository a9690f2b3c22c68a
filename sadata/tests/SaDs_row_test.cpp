// Row buffers: long values belong to their row.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sadata/SaLongCell.h"
#include "sadata/SaLongValue.h"
#include "sadata/SaRow.h"

namespace {

// An integer cell at 0, then a long cell.
std::shared_ptr<TSaRowLayout> Layout() {
  auto layout = std::make_shared<TSaRowLayout>();
  layout->CellOffsets = {0, 5};
  layout->LongOffsets = {5};
  layout->RecordSize = 5 + 1 + kSaLongCellValueSize;
  return layout;
}

TEST(SaRow, CopiesOwnTheirLongValues) {
  auto layout = Layout();
  auto source = std::make_unique<TSaRow>(layout);
  EXPECT_EQ(source->Cells()[5], kSaCellLong);
  SaSetLongCell(source->Cells() + 5, std::string(5000, 'x'));

  TSaRow copy(std::make_shared<TSaRowLayout>());  // made before the columns were known
  copy.CopyFrom(*source);
  source.reset();  // frees the source's value
  EXPECT_EQ(SaLongCellBytes(copy.Cells() + 5), std::string(5000, 'x'));

  copy.Init();
  EXPECT_EQ(copy.Cells()[0], kSaCellNull);
  EXPECT_EQ(copy.Cells()[5], kSaCellNull | kSaCellLong);
  EXPECT_TRUE(SaLongCellBytes(copy.Cells() + 5).empty());
}

}  // namespace
