// The results database of rate-distortion sweeps: one SQLite file that keeps
// every measured point, so that a sweep codes only what no earlier run (or
// another process sharing the file) has measured, and an interrupted sweep
// goes on where it stopped.
//
// A point is stored once per key: the picture (SHA-256 of its file's
// bytes), the curve (SHA-256 of the forward and inverse matrices as float
// bytes, or the anchor's name), the step or the anchor's setting, the edge
// filter, the rate stages measured (the zstd level), the metric set and the
// brenvik version. Beside the key: the picture's and the curve's names,
// every measure of the row and the times. Extended-precision PSNRs are kept
// as hexadecimal floating-point text, so that a stored row gives the tables
// an uninterrupted run gives, to the last bit.
//
// The file is SQLite in WAL mode with a busy timeout, so several processes
// may sweep into one file; each row is committed as it is measured. A file
// is used only when it is empty, new, or a brenvik results database
// (application id "BRNV", a schema version this build knows, and an intact
// file by SQLite's quick check); anything else is refused with its path and
// reason and never written.
#pragma once

#include <brenvik/experiment/rate_distortion.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace brenvik {

enum class ResultsDbError {
  none,
  cannotOpen,       // the file cannot be opened or created
  notADatabase,     // not an SQLite file (or its header is damaged)
  foreignDatabase,  // an SQLite file of another program
  newerSchema,      // a results database of a newer brenvik
  damaged,          // SQLite's quick check failed
  busy,             // locked by another process for longer than the timeout
  writeFailed,      // a row could not be stored (a full disk, a read-only file)
  readFailed,       // stored rows could not be read
};

// The reason, for "FILE: reason" messages.
const char* resultsDbMessage(ResultsDbError error);

struct ResultsDbCloser {
  void operator()(sqlite3* db) const;
};

struct ResultsDatabase {
  std::unique_ptr<sqlite3, ResultsDbCloser> handle;
  std::string path;
};

// What went wrong, and SQLite's own words for it ("" when none).
struct ResultsDbStatus {
  ResultsDbError error = ResultsDbError::none;
  std::string detail;
  bool ok() const { return error == ResultsDbError::none; }
};

// Opens `path`, creating it when it does not exist (or is empty).
ResultsDbStatus openResultsDatabase(const std::string& path, ResultsDatabase& db);

// The key of a stored point.
struct StoredPointKey {
  std::string picture;  // 64 hex digits
  std::string curve;    // "matrices:<64 hex digits>" or "anchor:<name>"
  double point = 0;
  std::string filter;   // "edges", "inner", "none"; "" for anchors
  std::string rate;     // the rate stages: "zstd=19", "zstd=off,no-ac"
  std::string metrics;  // "psnr", "psnr,ssim,ms-ssim"
  std::string version;
};

// The SHA-256 of `bytes` in 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
// The curve part of a key.
std::string storedCurveKey(const SweepCurve& curve);
// The key of a point of `curve` on a picture whose file hashes to `pictureHash`.
StoredPointKey storedPointKey(const std::string& pictureHash, const SweepCurve& curve, double point,
                              const SweepMeasures& measures);

// Looks the point up; true and `row`'s measures filled when it is stored.
// A read failure is false with `status` set.
bool findStoredRow(ResultsDatabase& db, const StoredPointKey& key, SweepRow& row, ResultsDbStatus& status);

// Stores a measured row (a row with an error is not stored, so that a later
// run tries again); a point stored already is left as it is.
ResultsDbStatus storeRow(ResultsDatabase& db, const StoredPointKey& key, const std::string& pictureName,
                         const SweepCurve& curve, const SweepRow& row);

// A stored row with the names it was stored under.
struct StoredRow {
  StoredPointKey key;
  std::string pictureName;
  std::string curveName;
  bool anchor = false;
  SweepRow row;  // `at` left 0
};

// Every stored row, in the order they were stored.
ResultsDbStatus readStoredRows(ResultsDatabase& db, std::vector<StoredRow>& rows);

// ---- A sweep that keeps its points in a database

struct ResultsDbCounts {
  std::size_t found = 0;    // points looked up
  std::size_t coded = 0;    // points measured and stored
  ResultsDbStatus failure;  // the first lookup or store that failed (the sweep goes on without it)
};

// Sets `options.lookup` to take every point stored in `db` and chains
// `options.onRow` so that every row the sweep measures is stored as it is
// handed on; `pictureHashes[p]` is picture p's key (the SHA-256 of its
// file). Everything given is referred to until the sweep ends.
void keepSweepInDatabase(ResultsDatabase& db, const std::vector<std::string>& pictureHashes,
                         const std::vector<SweepPicture>& pictures, const std::vector<SweepCurve>& curves,
                         SweepOptions& options, ResultsDbCounts& counts);

// The stored rows as a sweep's: those measured as `measures` measures
// (rate stages and metric set), each picture, curve name and point once
// (the latest stored); the pictures and curves in the order they were
// first stored, each curve's points in ascending order, the rows in the
// order pictures, curves, points.
struct StoredSweep {
  std::vector<std::string> pictureNames;
  std::vector<SweepCurve> curves;
  std::vector<SweepRow> rows;
};
StoredSweep storedSweep(const std::vector<StoredRow>& rows, const SweepMeasures& measures);

}  // namespace brenvik
