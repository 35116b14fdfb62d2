/*
 * Stores sweep rows in SQLite files inside a scratch folder, reads them back, and feeds foreign or
 * broken files to the opener. A key made by storedPointKey from a 64-character string, a curve, a
 * point and the measures is what storeRow writes under and findStoredRow looks up. Rows come back
 * one at a time by key or all together through readStoredRows. A database has to be opened before
 * any of these calls, and a refused open must leave the handle null and the file's bytes
 * unchanged.
 */
#include <brenvik/experiment/results_db.h>

#include <brenvik/experiment/transforms.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../support/test_support.h"

namespace brenvik {
namespace {

using testing::ScratchDir;

SweepCurve rdctCurve() {
  SweepCurve c;
  c.name = "rdct";
  c.settings = rdctCodingSettings();
  // The filter is part of the point's key: the lookup with "edges" below misses because this curve
  // is stored with none.
  c.settings.filter = EdgeFilter::none;
  c.points = {1, 2};
  return c;
}

// The byte counts and the pixel count all differ, so two columns swapped in storing or reading
// would show up in the checks.
SweepRow measuredRow() {
  SweepRow r;
  r.width = 6;
  r.height = 5;
  r.pixels = 30;
  r.codeBytes = 123;
  r.zstdBytes = 45;
  r.acBytes = 40;
  r.fileBytes = 179;
  r.entropyBits = 301.25;
  // Values whose last bits a double would lose.
  r.psnr = {Extended(41.0L) + Extended(1) / Extended(3), 57.4199999999999999993L,
            std::numeric_limits<Extended>::infinity()};
  r.ssim = 0.987654321;
  // NaN is unequal to itself, so the test checks this field with isnan; SQLite turns a bound NaN
  // into NULL, which has to be read back as NaN.
  r.msSsim = std::numeric_limits<double>::quiet_NaN();
  r.encodeSeconds = 0.5;
  r.decodeSeconds = 0.25;
  return r;
}

TEST(ResultsDb, AStoredRowComesBackToTheLastBitUnderItsKeyOnly) {
  ScratchDir dir;
  ResultsDatabase db;
  ASSERT_TRUE(openResultsDatabase(dir.file("r.db"), db).ok());
  const SweepCurve curve = rdctCurve();
  SweepMeasures measures;
  const StoredPointKey key = storedPointKey(std::string(64, 'a'), curve, 2, measures);
  const SweepRow stored = measuredRow();
  ASSERT_TRUE(storeRow(db, key, "f6x5.bmp", curve, stored).ok());

  SweepRow found;
  ResultsDbStatus status;
  ASSERT_TRUE(findStoredRow(db, key, found, status));
  EXPECT_EQ(found.codeBytes, 123u);
  EXPECT_EQ(found.zstdBytes, 45u);
  EXPECT_EQ(found.acBytes, 40u);
  EXPECT_EQ(found.fileBytes, 179u);
  EXPECT_EQ(found.pixels, 30u);
  // Ten bytes hold an x87 extended value. The padding behind them in memory is undefined and may
  // differ between equal values, so it is left out.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(std::memcmp(&found.psnr[c], &stored.psnr[c], 10), 0) << c;
  EXPECT_EQ(found.ssim, stored.ssim);
  EXPECT_TRUE(std::isnan(found.msSsim));

  // Every part of the key tells points apart.
  StoredPointKey other = key;
  other.point = 1;
  EXPECT_FALSE(findStoredRow(db, other, found, status));
  // Starting again from key makes one changed part alone responsible for the miss.
  other = key;
  other.filter = "edges";
  EXPECT_FALSE(findStoredRow(db, other, found, status));
  SweepMeasures level3;
  level3.zstdLevel = 3;
  other = storedPointKey(std::string(64, 'a'), curve, 2, level3);
  EXPECT_FALSE(findStoredRow(db, other, found, status));
  other = key;
  other.version = "0.0.0";
  EXPECT_FALSE(findStoredRow(db, other, found, status));
  // A key that is not found gives false with an ok status, so callers can tell a miss from a
  // database error.
  EXPECT_TRUE(status.ok());

  // A second store of the point keeps the first; a failed row is not stored.
  SweepRow again = stored;
  again.codeBytes = 999;
  ASSERT_TRUE(storeRow(db, key, "f6x5.bmp", curve, again).ok());
  SweepRow failedRow;
  failedRow.error = "anchor failed";
  // The key still carries version "0.0.0", which was just seen to be free. Had the failed row been
  // written, the table would hold two rows; storeRow reports ok although it skips it.
  ASSERT_TRUE(storeRow(db, other, "f6x5.bmp", curve, failedRow).ok());
  std::vector<StoredRow> rows;
  ASSERT_TRUE(readStoredRows(db, rows).ok());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row.codeBytes, 123u);
  EXPECT_EQ(rows[0].curveName, "rdct");
  EXPECT_EQ(rows[0].pictureName, "f6x5.bmp");
  EXPECT_FALSE(rows[0].anchor);
}

TEST(ResultsDb, CurveKeysFollowTheMatricesNotTheName) {
  SweepCurve a = rdctCurve();
  SweepCurve b = a;
  b.name = "renamed";
  EXPECT_EQ(storedCurveKey(a), storedCurveKey(b));
  b.settings.inverse[1] = std::nextafter(b.settings.inverse[1], 1.0f);
  EXPECT_NE(storedCurveKey(a), storedCurveKey(b));
  EXPECT_EQ(storedCurveKey(a).rfind("matrices:", 0), 0u);
  // "matrices:" is nine characters, and a SHA-256 of 256 bits takes 64 hex digits.
  EXPECT_EQ(storedCurveKey(a).size(), 9u + 64u);
  // The SHA-256 of "abc".
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ResultsDb, FilesThatAreNotItsOwnAreRefusedAndLeftAsTheyWere) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ResultsDbError error;
  };
  std::vector<Case> cases = {
      {"text.db", std::vector<std::uint8_t>(5000, 'x'), ResultsDbError::notADatabase},
      {"zeros.db", std::vector<std::uint8_t>(8192, 0), ResultsDbError::notADatabase},
  };
  // An SQLite file of another program.
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("other.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    cases.push_back({"other.db", testing::readFileBytes(dir.file("other.db")), ResultsDbError::foreignDatabase});
  }
  // A results database whose pages were damaged after its header.
  {
    ResultsDatabase db;
    ASSERT_TRUE(openResultsDatabase(dir.file("good.db"), db).ok());
    // Fifty rows make the file grow beyond two pages of 4096 bytes, so there are pages behind the
    // first one to damage.
    for (int i = 0; i < 50; ++i) {
      StoredPointKey key = storedPointKey(std::string(64, 'b'), rdctCurve(), i, SweepMeasures{});
      ASSERT_TRUE(storeRow(db, key, "p", rdctCurve(), measuredRow()).ok());
    }
    // In WAL mode recent rows may still sit in the side file. The checkpoint and the change of
    // journal mode bring them into good.db, whose bytes are then the whole database.
    ASSERT_EQ(sqlite3_exec(db.handle.get(), "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    db = {};
    std::vector<std::uint8_t> bytes = testing::readFileBytes(dir.file("good.db"));
    ASSERT_GT(bytes.size(), 8192u);
    // The first 4096 bytes stay intact, so the file still looks like a results database and the
    // damage has to be found in later pages. XOR with a nonzero value changes each byte it
    // touches.
    for (std::size_t i = 4096 + 100; i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
    cases.push_back({"damaged.db", bytes, ResultsDbError::damaged});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFileBytes(dir.file(c.name), c.bytes);
    ResultsDatabase db;
    const ResultsDbStatus status = openResultsDatabase(dir.file(c.name), db);
    EXPECT_EQ(status.error, c.error) << status.detail;
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_EQ(testing::readFileBytes(dir.file(c.name)), c.bytes);
  }
  ResultsDatabase db;
  // The path is the scratch folder itself, which SQLite cannot open as a file.
  EXPECT_EQ(openResultsDatabase(dir.path, db).error, ResultsDbError::cannotOpen);
}

}  // namespace
}  // namespace brenvik
