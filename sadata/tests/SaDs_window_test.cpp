// The fetch window over a scrollable cursor of numbered rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sadata/SaFetchWindow.h"

namespace {

// A cursor over rows 1 to row_count, each holding its own number. Position
// 0 is before the first row, row_count + 1 after the last.
class CursorHost : public TSaWindowHost {
 public:
  CursorHost(int32_t row_count, int32_t init_buf_size)
      : rows_(row_count), init_(init_buf_size), window_(*this) {
    // The cell is one leading byte followed by the four bytes of an int32_t, which is why ReadRow
    // and Number both work at Cells() + 1.
    layout_->RecordSize = 5;
    layout_->CellOffsets = {0};
  }

  // Relative to where the last fetch or move left the cursor. Returns 0 on a row and 1 off either
  // end, and counts misses too, so the tests can bound the fetches a window needs.
  int32_t FetchRow(int32_t offset) override {
    ++fetches_;
    return Move(at_ + offset);
  }
  // A negative absolute offset counts back from the end: with 3 rows, -1 becomes 3 + 1 - 1 = 3.
  // When rows_gone_ is set the move fails before at_ changes, so the cursor stays where it was.
  int32_t MoveCursor(bool absolute, int32_t offset) override {
    ++moves_;
    if (rows_gone_) return 1;
    if (!absolute) return Move(at_ + offset);
    return Move(offset < 0 ? rows_ + 1 + offset : offset);
  }
  // A spare row is reused instead of allocating a new one. Its old number is overwritten, so
  // nothing of the previous row shows through.
  std::unique_ptr<TSaRow> ReadRow(std::unique_ptr<TSaRow> spare) override {
    auto row = spare != nullptr ? std::move(spare) : std::make_unique<TSaRow>(layout_);
    std::memcpy(row->Cells() + 1, &at_, sizeof at_);
    return row;
  }
  bool MustGrow() const override { return grow_; }
  bool ForwardOnly() const override { return false; }
  bool HasPending() const override { return false; }
  int32_t ReopenForward() override {
    // The cursor has to stand before the first row when the window starts, or its first relative
    // fetch would skip rows.
    at_ = 0;
    return window_.StartForward(init_);
  }
  int32_t ReopenAtEnd() override {
    at_ = 0;
    // Goes to the last row and then one past it, so at_ is rows_ + 1 when the window starts. With
    // no rows the first move clamps to 0 and the second still ends at 1, which is again rows_ + 1.
    MoveCursor(true, -1);
    MoveCursor(false, 1);
    return window_.StartAtEnd(init_, rows_);
  }

  static int32_t Number(const TSaRow* row) {
    int32_t n = 0;
    std::memcpy(&n, row->Cells() + 1, sizeof n);
    return n;
  }
  // Reads with `mode`; the row's number, checked against its position, or
  // 0 at either end.
  int32_t Read(TSaGetMode mode) {
    const TSaRow* row = nullptr;
    int32_t position = 0;
    // Every result but grOK becomes 0, which no row can carry since rows are numbered from 1.
    if (window_.GetRecordCore(mode, row, position) != TSaGetResult::grOK) return 0;
    EXPECT_EQ(Number(row), position);
    return position;
  }

  TSaFetchWindow& window() { return window_; }
  int fetches_ = 0;
  int moves_ = 0;
  bool grow_ = false;
  bool rows_gone_ = false;  // the rows the window holds were deleted meanwhile

 private:
  // Clamps to the position just outside the rows, however far the target is. With 3 rows, Move(7)
  // leaves at_ at 4, so a relative step of -1 then finds row 3.
  int32_t Move(int32_t to) {
    if (to < 1) {
      at_ = 0;
      return 1;
    }
    if (to > rows_) {
      at_ = rows_ + 1;
      return 1;
    }
    at_ = to;
    return 0;
  }

  int32_t rows_;
  int32_t init_;
  int32_t at_ = 0;
  std::shared_ptr<TSaRowLayout> layout_ = std::make_shared<TSaRowLayout>();
  // Declared last, so the other members are built before the window receives *this, and they
  // outlive it on destruction.
  TSaFetchWindow window_;
};

// A buffer size of 0 still gives two slots: one before the first row and one for row 1, hence the
// single fetch. Reading rows 2 and 3 moves the base to 1 and then 2.
TEST(SaFetchWindow, TwoSlotsSlideOneRowPerChunk) {
  CursorHost host(3, 0);
  host.ReopenForward();
  EXPECT_EQ(host.window().SlotCount(), 2);
  EXPECT_EQ(host.fetches_, 1);
  for (int32_t expected : {1, 2, 3}) EXPECT_EQ(host.Read(TSaGetMode::gmNext), expected);
  EXPECT_EQ(host.window().BasePosition(), 2);  // slid twice
  EXPECT_EQ(host.Read(TSaGetMode::gmNext), 0);
  // The failed read past the end left row 3 current, so the row before it is 2 and not 3.
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 2);
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 1);
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 0);
}

TEST(SaFetchWindow, ChunksOfHalfTheWindowForwardAndBack) {
  CursorHost host(5000, 10);
  host.ReopenForward();
  EXPECT_EQ(host.fetches_, 9);  // slot 0 stays before the first row
  for (int32_t expected = 1; expected <= 5000; ++expected) {
    // ASSERT stops at the first wrong row instead of reporting thousands that follow from it.
    ASSERT_EQ(host.Read(TSaGetMode::gmNext), expected);
  }
  EXPECT_EQ(host.Read(TSaGetMode::gmNext), 0);
  EXPECT_EQ(host.window().SlotCount(), 10);  // slid, never grew
  // The chunk is five rows, so the limit is 9 + 5000 + 5 = 5014 fetches. Fetching rows again that
  // the window already holds would pass it.
  EXPECT_LE(host.fetches_, 9 + 5000 / 5 * 5 + 5);
  for (int32_t expected = 4999; expected >= 1; --expected) {
    ASSERT_EQ(host.Read(TSaGetMode::gmPrior), expected);
  }
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 0);
}

TEST(SaFetchWindow, GoToReachesAnyPositionAndLastKeepsRealPositions) {
  CursorHost host(1000, 10);
  host.ReopenForward();
  const int32_t generation = host.window().BookmarkGeneration();
  // The order mixes long jumps both ways with a short step from 998 to 1000, and touches both the
  // first and the last row.
  for (int32_t position : {500, 3, 998, 1000, 1, 250}) {
    SCOPED_TRACE(position);
    ASSERT_EQ(host.window().GoTo(position), 0);
    EXPECT_EQ(CursorHost::Number(host.window().CurrentRow()), position);
  }
  // A position past the end is reported, yet the window is left on the last row.
  EXPECT_EQ(host.window().GoTo(1001), kSaNotFound);
  EXPECT_EQ(CursorHost::Number(host.window().CurrentRow()), 1000);

  ASSERT_EQ(host.window().GoTo(500), 0);
  host.window().Last();  // the last slot holds a row: re-opens at the end
  EXPECT_TRUE(host.window().OpenedAtEnd());
  EXPECT_NE(host.window().BookmarkGeneration(), generation);
  // Last stands after the final row, so the first step back returns row 1000 itself, numbered by
  // its real position although the window was filled from the end.
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 1000);
  EXPECT_EQ(host.Read(TSaGetMode::gmPrior), 999);
  ASSERT_EQ(host.window().GoTo(17), 0);
  EXPECT_EQ(CursorHost::Number(host.window().CurrentRow()), 17);

  host.window().First();  // re-opens forward: a new generation again
  EXPECT_FALSE(host.window().OpenedAtEnd());
  EXPECT_EQ(host.Read(TSaGetMode::gmNext), 1);
}

TEST(SaFetchWindow, ResultsShorterThanTheWindow) {
  // With ten slots and slot 0 before the first row, nine rows would fill the window, so each of
  // these counts leaves slots empty.
  for (int32_t rows : {0, 1, 2, 7}) {
    SCOPED_TRACE(rows);
    CursorHost host(rows, 10);
    host.ReopenForward();
    for (int32_t expected = 1; expected <= rows; ++expected) {
      ASSERT_EQ(host.Read(TSaGetMode::gmNext), expected);
    }
    EXPECT_EQ(host.Read(TSaGetMode::gmNext), 0);
    host.window().Last();  // the last slot is empty: no re-open
    // With no rows the expected value is 0, which is also what Read returns at an end, so the
    // empty result needs no case of its own.
    EXPECT_EQ(host.Read(TSaGetMode::gmPrior), rows);
    host.ReopenAtEnd();
    EXPECT_EQ(host.Read(TSaGetMode::gmPrior), rows);
    host.window().First();
    EXPECT_EQ(host.Read(TSaGetMode::gmNext), rows > 0 ? 1 : 0);
  }
}

TEST(SaFetchWindow, ARowGoneFromUnderTheWindowEndsTheRowsThere) {
  CursorHost host(100, 10);
  host.ReopenForward();
  for (int32_t expected = 1; expected <= 20; ++expected) {
    ASSERT_EQ(host.Read(TSaGetMode::gmNext), expected);
  }
  ASSERT_EQ(host.window().GoTo(3), 0);  // back through prior chunks: the cursor is far off
  const int32_t base = host.window().BasePosition();
  const int32_t last = base + host.window().SlotCount() - 1;
  host.rows_gone_ = true;  // repositioning onto the window's last row finds nothing
  // Rows up to the last slot are already held and are still served. Only the step beyond them
  // needs the cursor, and its failed move must read as the end of the rows.
  for (int32_t expected = 4; expected <= last; ++expected) {
    ASSERT_EQ(host.Read(TSaGetMode::gmNext), expected);
  }
  EXPECT_EQ(host.Read(TSaGetMode::gmNext), 0);
  EXPECT_EQ(host.window().BasePosition(), base) << "the positions read stay as they were";
}

TEST(SaFetchWindow, GrowsInsteadOfSlidingWhenTheHostSaysSo) {
  CursorHost host(50, 4);
  host.grow_ = true;
  host.ReopenForward();
  for (int32_t expected = 1; expected <= 50; ++expected) {
    ASSERT_EQ(host.Read(TSaGetMode::gmNext), expected);
  }
  // The base never moved, so row n is in slot n, and 50 rows plus the slot before the first need
  // at least 51 slots.
  EXPECT_EQ(host.window().BasePosition(), 0);
  EXPECT_GE(host.window().SlotCount(), 51);
  ASSERT_EQ(host.window().GoTo(2), 0);
  EXPECT_EQ(host.fetches_, 51);  // every row fetched once, one miss at the end
}

}  // namespace
