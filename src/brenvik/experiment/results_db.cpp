/*
 * Keeps measured sweep points in an SQLite file and turns stored rows back into a sweep.
 * openResultsDatabase has to succeed first: it hands the file to adopt, which checks its marks,
 * makes the table in an empty file and refuses a foreign one. During a sweep, the two callbacks
 * set by keepSweepInDatabase build keys with storedPointKey; the lookup reads through
 * findStoredRow and the row callback writes through storeRow. Later, readStoredRows and
 * storedSweep rebuild the grid of pictures, curves and points without coding. The schema's column
 * order is shared by the insert, measureColumns and readMeasures, so these change together.
 */
#include <brenvik/experiment/results_db.h>

#include <brenvik/experiment/detail/opened_library.h>
#include <brenvik/failure.h>
#include <nettle/sha2.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

namespace brenvik {

namespace {

// SQLite and nettle are opened when a database is first opened or a key
// first hashed, not linked (detail/opened_library.h): binding their symbols
// at every start cost each brenvik-tool process about a millisecond.
// clang-format off
#define BRENVIK_SQLITE_FUNCTIONS(F) \
  F(sqlite3_bind_double)           \
  F(sqlite3_bind_int)              \
  F(sqlite3_bind_int64)            \
  F(sqlite3_bind_null)             \
  F(sqlite3_bind_text)             \
  F(sqlite3_busy_timeout)          \
  F(sqlite3_close_v2)              \
  F(sqlite3_column_double)         \
  F(sqlite3_column_int)            \
  F(sqlite3_column_int64)          \
  F(sqlite3_column_text)           \
  F(sqlite3_column_type)           \
  F(sqlite3_errmsg)                \
  F(sqlite3_exec)                  \
  F(sqlite3_extended_result_codes) \
  F(sqlite3_finalize)              \
  F(sqlite3_open_v2)               \
  F(sqlite3_prepare_v2)            \
  F(sqlite3_step)
// The NETTLE macro picks a member of the table made from this list, so a function has to be listed
// here before sha256Hex can call it.
#define BRENVIK_NETTLE_FUNCTIONS(F) \
  F(nettle_sha256_digest)           \
  F(nettle_sha256_init)             \
  F(nettle_sha256_update)
// clang-format on
BRENVIK_LIBRARY_TABLE(SqliteFunctions, sqliteLibrary, BRENVIK_LIBSQLITE_FILE, BRENVIK_SQLITE_FUNCTIONS)
BRENVIK_LIBRARY_TABLE(NettleFunctions, nettleLibrary, BRENVIK_LIBNETTLE_FILE, BRENVIK_NETTLE_FUNCTIONS)
// A function of SQLite: only called on a database that was opened, so with a
// whole table.
#define SQLITE(function) sqliteLibrary().function
#define NETTLE(function) nettleLibrary().function

// "BRNV": PRAGMA application_id of a brenvik results database.
constexpr int applicationId = 0x42524e56;
// Written to user_version when adopt makes the table; a file carrying a greater number is refused
// as newerSchema.
constexpr int schemaVersion = 1;
// How long a writer waits for another process's lock before giving up.
constexpr int busyMilliseconds = 60000;

// adopt runs this on each file it accepts, not just on new ones, hence IF NOT EXISTS. storeRow's
// insert names no columns, so its ?1 to ?25 follow this order: 7 key columns, 3 names, 15
// measures. The PSNRs are TEXT because a REAL holds 64 bits and would round an extended value.
// Only ssim and ms_ssim may be NULL, which stands for NaN.
const char* const schema =
    "CREATE TABLE IF NOT EXISTS points ("
    " picture TEXT NOT NULL, curve TEXT NOT NULL, point REAL NOT NULL, filter TEXT NOT NULL,"
    " rate TEXT NOT NULL, metrics TEXT NOT NULL, version TEXT NOT NULL,"
    " picture_name TEXT NOT NULL, curve_name TEXT NOT NULL, codec TEXT NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, pixels INTEGER NOT NULL,"
    " code_bytes INTEGER NOT NULL, zstd_bytes INTEGER NOT NULL, ac_bytes INTEGER NOT NULL, file_bytes INTEGER NOT NULL,"
    " entropy_bits REAL NOT NULL,"
    " psnr_y TEXT NOT NULL, psnr_cb TEXT NOT NULL, psnr_cr TEXT NOT NULL,"
    " ssim REAL, ms_ssim REAL, encode_seconds REAL NOT NULL, decode_seconds REAL NOT NULL,"
    " PRIMARY KEY (picture, curve, point, filter, rate, metrics, version))";

// SQLite's message is copied into the status, so it outlives the handle; openResultsDatabase
// relies on this when it closes a database after a failure.
ResultsDbStatus failed(ResultsDbError error, sqlite3* db) {
  return {error, db != nullptr ? SQLITE(sqlite3_errmsg)(db) : ""};
}

// The error a failed SQLite call stands for.
ResultsDbError errorOf(int code, ResultsDbError otherwise) {
  // Extended result codes keep the primary code in their low 8 bits, and openResultsDatabase
  // switches them on. A failed write may give 778 (10 + 3 * 256); masked, it is 10, SQLITE_IOERR,
  // and so writeFailed. Without the mask such codes would all fall to `otherwise`.
  switch (code & 0xff) {
    case SQLITE_NOTADB: return ResultsDbError::notADatabase;
    case SQLITE_CORRUPT: return ResultsDbError::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ResultsDbError::busy;
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR: return ResultsDbError::writeFailed;
    default: return otherwise;
  }
}

// Finalizes a statement on each way out of a function, early returns included. A unique_ptr does
// not call this for a null pointer, so a statement that failed to prepare needs no special case.
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { SQLITE(sqlite3_finalize)(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Callers test `code` before using the result: after a failed prepare the statement is null.
Statement prepare(sqlite3* db, const char* sql, int& code) {
  sqlite3_stmt* s = nullptr;
  code = SQLITE(sqlite3_prepare_v2)(db, sql, -1, &s, nullptr);
  return Statement(s);
}

// One integer from `sql`; false with `code` set when it fails.
bool queryInteger(sqlite3* db, const char* sql, long long& value, int& code) {
  Statement s = prepare(db, sql, code);
  if (code != SQLITE_OK) return false;
  code = SQLITE(sqlite3_step)(s.get());
  if (code != SQLITE_ROW) return false;
  value = SQLITE(sqlite3_column_int64)(s.get(), 0);
  // A step that yields a row returns SQLITE_ROW, not SQLITE_OK, so the code is reset for callers
  // that go on to test it. A query with no row counts as a failure and leaves SQLITE_DONE in
  // `code`.
  code = SQLITE_OK;
  return true;
}

// The application id, the schema version and the number of schema entries,
// read in one statement: one snapshot, so that another process making the
// same new file is seen before or after, never halfway.
bool readHeader(sqlite3* db, long long& id, long long& version, long long& tables, int& code) {
  Statement s = prepare(db,
                        "SELECT (SELECT application_id FROM pragma_application_id),"
                        " (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)",
                        code);
  if (code != SQLITE_OK) return false;
  code = SQLITE(sqlite3_step)(s.get());
  if (code != SQLITE_ROW) return false;
  id = SQLITE(sqlite3_column_int64)(s.get(), 0);
  version = SQLITE(sqlite3_column_int64)(s.get(), 1);
  tables = SQLITE(sqlite3_column_int64)(s.get(), 2);
  code = SQLITE_OK;
  return true;
}

bool execute(sqlite3* db, const char* sql, int& code) {
  code = SQLITE(sqlite3_exec)(db, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK;
}

std::string extendedText(Extended value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// A NULL column gives 0 here, unlike columnMaybeNan, which turns NULL into NaN.
Extended extendedFrom(const unsigned char* text) {
  return text != nullptr ? std::strtold(reinterpret_cast<const char*>(text), nullptr) : 0;
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call. storeRow needs that: it binds
// temporaries from extendedText that are gone before the statement is stepped.
void bindText(sqlite3_stmt* s, int at, const std::string& text) {
  SQLITE(sqlite3_bind_text)(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds the key's seven columns at 1..7.
void bindKey(sqlite3_stmt* s, const StoredPointKey& key) {
  bindText(s, 1, key.picture);
  bindText(s, 2, key.curve);
  SQLITE(sqlite3_bind_double)(s, 3, key.point);
  bindText(s, 4, key.filter);
  bindText(s, 5, key.rate);
  bindText(s, 6, key.metrics);
  bindText(s, 7, key.version);
}

// A REAL that may be NaN (SQLite stores NaN as NULL).
void bindMaybeNan(sqlite3_stmt* s, int at, double value) {
  if (std::isnan(value)) {
    SQLITE(sqlite3_bind_null)(s, at);
  } else {
    SQLITE(sqlite3_bind_double)(s, at, value);
  }
}

double columnMaybeNan(sqlite3_stmt* s, int at) {
  return SQLITE(sqlite3_column_type)(s, at) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                           : SQLITE(sqlite3_column_double)(s, at);
}

// The measures of a row from column `first` on, in the schema's order
// (width .. decode_seconds).
void readMeasures(sqlite3_stmt* s, int first, SweepRow& row) {
  // The offsets follow measureColumns: 0 to 7 are the sizes and entropy, 8 to 10 the PSNRs, 11 and
  // 12 the similarities, 13 and 14 the times. findStoredRow starts at column 0, readStoredRows at
  // 10, after its ten key and name columns. `at` and `lookedUp` are not touched; the caller sets
  // them.
  row.width = SQLITE(sqlite3_column_int)(s, first);
  row.height = SQLITE(sqlite3_column_int)(s, first + 1);
  row.pixels = static_cast<std::uint64_t>(SQLITE(sqlite3_column_int64)(s, first + 2));
  row.codeBytes = static_cast<std::uint64_t>(SQLITE(sqlite3_column_int64)(s, first + 3));
  row.zstdBytes = static_cast<std::uint64_t>(SQLITE(sqlite3_column_int64)(s, first + 4));
  row.acBytes = static_cast<std::uint64_t>(SQLITE(sqlite3_column_int64)(s, first + 5));
  row.fileBytes = static_cast<std::uint64_t>(SQLITE(sqlite3_column_int64)(s, first + 6));
  row.entropyBits = SQLITE(sqlite3_column_double)(s, first + 7);
  // Text from sqlite3_column_text belongs to the statement and lasts only until its next step, so
  // it is parsed at once.
  for (int c = 0; c < 3; ++c) row.psnr[c] = extendedFrom(SQLITE(sqlite3_column_text)(s, first + 8 + c));
  row.ssim = columnMaybeNan(s, first + 11);
  row.msSsim = columnMaybeNan(s, first + 12);
  row.encodeSeconds = SQLITE(sqlite3_column_double)(s, first + 13);
  row.decodeSeconds = SQLITE(sqlite3_column_double)(s, first + 14);
  row.error.clear();
}

// Both SELECTs splice this in, and readMeasures counts columns by it; a measure added in the
// middle shifts each later offset.
const char* const measureColumns =
    "width, height, pixels, code_bytes, zstd_bytes, ac_bytes, file_bytes, entropy_bits, psnr_y, psnr_cb, psnr_cr,"
    " ssim, ms_ssim, encode_seconds, decode_seconds";

// Checks an opened file and makes its schema when it has none.
ResultsDbStatus adopt(sqlite3* db) {
  int code = SQLITE_OK;
  long long id = 0, version = 0, tables = 0;
  // The first read of the file: a file that is no SQLite database fails here.
  if (!readHeader(db, id, version, tables, code)) return failed(errorOf(code, ResultsDbError::notADatabase), db);
  // All three have to be zero. A file that has tables but no application id belongs to another
  // program: it skips this block and is refused below, unwritten.
  if (id == 0 && version == 0 && tables == 0) {
    // New or empty: made under a write lock, so that two processes making
    // the same new file do it once.
    if (!execute(db, "BEGIN IMMEDIATE", code)) return failed(errorOf(code, ResultsDbError::writeFailed), db);
    const std::string make = std::string(schema) + "; PRAGMA application_id = " + std::to_string(applicationId) +
                             "; PRAGMA user_version = " + std::to_string(schemaVersion) + "; COMMIT";
    // Counted again now that the write lock is held: another process may have made the table
    // between the first read and BEGIN IMMEDIATE. Then tables is no longer 0 and the transaction
    // is just closed.
    if (!queryInteger(db, "SELECT count(*) FROM sqlite_schema", tables, code) ||
        !execute(db, tables == 0 ? make.c_str() : "COMMIT", code)) {
      // Ends the transaction a failure may have left open. Otherwise the next try by
      // openResultsDatabase on the same handle would fail at BEGIN IMMEDIATE, as transactions do
      // not nest.
      SQLITE(sqlite3_exec)(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return failed(errorOf(code, ResultsDbError::writeFailed), db);
    }
    // Read again because the marks may be another process's; the checks below then judge what is
    // really in the file.
    if (!readHeader(db, id, version, tables, code)) return failed(errorOf(code, ResultsDbError::readFailed), db);
  }
  if (id != applicationId) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "application id %lld, not brenvik's %d", id, applicationId);
    return {ResultsDbError::foreignDatabase, detail};
  }
  if (version > schemaVersion)
    return {ResultsDbError::newerSchema,
            "schema version " + std::to_string(version) + ", this brenvik reads " + std::to_string(schemaVersion)};
  Statement check = prepare(db, "PRAGMA quick_check", code);
  if (code != SQLITE_OK) return failed(errorOf(code, ResultsDbError::damaged), db);
  code = SQLITE(sqlite3_step)(check.get());
  if (code != SQLITE_ROW) return failed(errorOf(code, ResultsDbError::damaged), db);
  const unsigned char* verdict = SQLITE(sqlite3_column_text)(check.get(), 0);
  // An intact file gives the single row "ok"; otherwise the first row describes a problem and
  // becomes the detail, copied before the statement that owns it is finalized.
  if (verdict == nullptr || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0)
    return {ResultsDbError::damaged, verdict != nullptr ? reinterpret_cast<const char*>(verdict) : ""};
  // An unfinished statement keeps a read transaction open, and the journal mode cannot be switched
  // to WAL inside one.
  check.reset();
  // WAL with NORMAL synchronisation: a commit survives the process being
  // killed (not a power cut), without a sync for every row.
  if (!execute(db, "PRAGMA journal_mode = WAL", code) || !execute(db, "PRAGMA synchronous = NORMAL", code) ||
      !execute(db, schema, code))
    return failed(errorOf(code, ResultsDbError::writeFailed), db);
  return {};
}

}  // namespace

const char* resultsDbMessage(ResultsDbError error) {
  switch (error) {
    case ResultsDbError::none: return "no error";
    case ResultsDbError::cannotOpen: return "cannot open the results database";
    case ResultsDbError::notADatabase: return "not a results database (not an SQLite file, or its header is damaged)";
    case ResultsDbError::foreignDatabase: return "an SQLite file of another program, not a results database";
    case ResultsDbError::newerSchema: return "a results database of a newer brenvik";
    case ResultsDbError::damaged: return "results database damaged";
    case ResultsDbError::busy: return "results database locked by another process for too long";
    case ResultsDbError::writeFailed: return "cannot store a result";
    case ResultsDbError::readFailed: return "cannot read the stored results";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new error lacks its message.
  return "unknown results database error";
}

// The v2 close puts off freeing the connection while a statement is still open, where
// sqlite3_close would refuse.
void ResultsDbCloser::operator()(sqlite3* db) const { SQLITE(sqlite3_close_v2)(db); }

ResultsDbStatus openResultsDatabase(const std::string& path, ResultsDatabase& db) {
  // Closes whatever database `db` held before, even if this opening then fails.
  db = {};
  struct stat status {};
  // A path that does not exist passes, since the open below creates it; a folder or device is
  // refused before SQLite sees it.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return {ResultsDbError::cannotOpen, "not a regular file"};
  // Has to come before the first SQLITE call, which goes through this library's function table.
  if (!sqliteLibrary().error.empty()) return {ResultsDbError::cannotOpen, sqliteLibrary().error};
  sqlite3* handle = nullptr;
  const int code = SQLITE(sqlite3_open_v2)(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owned before the code is checked: sqlite3_open_v2 usually gives a handle even when it fails,
  // and that handle must be closed too.
  db.handle.reset(handle);
  db.path = path;
  if (code != SQLITE_OK) {
    ResultsDbStatus s = failed(errorOf(code, ResultsDbError::cannotOpen), handle);
    db.handle.reset();
    return s;
  }
  SQLITE(sqlite3_busy_timeout)(handle, busyMilliseconds);
  SQLITE(sqlite3_extended_result_codes)(handle, 1);
  // Some steps of taking a file up (the switch to WAL while another process
  // makes the same new file) are refused at once when locked, without the
  // busy handler: they are tried again for as long as a lock is waited for.
  ResultsDbStatus s = adopt(handle);
  // Only the sleeps are counted, at 20 ms each: 60000 / 20 = 3000 further tries at most, besides
  // the time adopt itself waits for locks. An error other than busy ends the loop at once.
  for (int waited = 0; s.error == ResultsDbError::busy && waited < busyMilliseconds; waited += 20) {
    ::usleep(20000);
    s = adopt(handle);
  }
  // After a failure the handle is null but the path stays set, so a caller can still name the
  // file.
  if (!s.ok()) db.handle.reset();
  return s;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  if (!nettleLibrary().error.empty()) reportFailure(("SHA-256: " + nettleLibrary().error).c_str());
  sha256_ctx context;
  NETTLE(nettle_sha256_init)(&context);
  NETTLE(nettle_sha256_update)(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  NETTLE(nettle_sha256_digest)(&context, SHA256_DIGEST_SIZE, digest);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    // High half first: the byte 0xaf gives "af", and 32 bytes give 64 digits.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string storedCurveKey(const SweepCurve& curve) {
  if (curve.codec == CurveCodec::anchor) return std::string("anchor:") + anchorName(curve.anchor);
  // The raw bytes are hashed, forward matrix first, so two curves share a key only when their
  // matrices agree bit for bit. The edge filter is not part of this hash; storedPointKey keeps it
  // in a field of its own.
  std::vector<std::uint8_t> bytes(sizeof curve.settings.forward + sizeof curve.settings.inverse);
  std::memcpy(bytes.data(), curve.settings.forward.data(), sizeof curve.settings.forward);
  std::memcpy(bytes.data() + sizeof curve.settings.forward, curve.settings.inverse.data(),
              sizeof curve.settings.inverse);
  return "matrices:" + sha256Hex(bytes);
}

StoredPointKey storedPointKey(const std::string& pictureHash, const SweepCurve& curve, double point,
                              const SweepMeasures& measures) {
  StoredPointKey key;
  key.picture = pictureHash;
  key.curve = storedCurveKey(curve);
  key.point = point;
  key.filter = curve.codec == CurveCodec::anchor ? "" : edgeFilterName(curve.settings.filter);
  // The text names what was switched off, so a row lacking a measure is not taken for one that has
  // it. Level 19 without the ac stage gives "zstd=19,no-ac". A changed spelling here would leave
  // rows stored earlier unfound.
  key.rate = measures.zstd ? "zstd=" + std::to_string(measures.zstdLevel) : "zstd=off";
  if (!measures.ac) key.rate += ",no-ac";
  if (!measures.entropy) key.rate += ",no-entropy";
  key.metrics = measures.similarity ? "psnr,ssim,ms-ssim" : "psnr";
#ifdef BRENVIK_VERSION
  key.version = BRENVIK_VERSION;
#else
  key.version = "unknown";
#endif
  return key;
}

bool findStoredRow(ResultsDatabase& db, const StoredPointKey& key, SweepRow& row, ResultsDbStatus& status) {
  status = {};
  int code = SQLITE_OK;
  // The seven columns compared are the whole primary key, so at most one row matches. The point is
  // compared as a double with no tolerance: a step has to be the very same double to be found.
  const std::string sql = std::string("SELECT ") + measureColumns +
                          " FROM points WHERE picture = ?1 AND curve = ?2 AND point = ?3 AND filter = ?4"
                          " AND rate = ?5 AND metrics = ?6 AND version = ?7";
  Statement s = prepare(db.handle.get(), sql.c_str(), code);
  if (code != SQLITE_OK) {
    status = failed(errorOf(code, ResultsDbError::readFailed), db.handle.get());
    return false;
  }
  bindKey(s.get(), key);
  code = SQLITE(sqlite3_step)(s.get());
  // Not stored is no failure: `status` stays ok and `row` is untouched, which lets the caller tell
  // this from a read error.
  if (code == SQLITE_DONE) return false;
  if (code != SQLITE_ROW) {
    status = failed(errorOf(code, ResultsDbError::readFailed), db.handle.get());
    return false;
  }
  readMeasures(s.get(), 0, row);
  return true;
}

ResultsDbStatus storeRow(ResultsDatabase& db, const StoredPointKey& key, const std::string& pictureName,
                         const SweepCurve& curve, const SweepRow& row) {
  if (!row.error.empty()) return {};
  int code = SQLITE_OK;
  Statement s = prepare(db.handle.get(),
                        "INSERT OR IGNORE INTO points VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
                        " ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)",
                        code);
  if (code != SQLITE_OK) return failed(errorOf(code, ResultsDbError::writeFailed), db.handle.get());
  sqlite3_stmt* st = s.get();
  bindKey(st, key);
  bindText(st, 8, pictureName);
  bindText(st, 9, curve.name);
  bindText(st, 10, curve.codec == CurveCodec::anchor ? "anchor" : "brenvik");
  SQLITE(sqlite3_bind_int)(st, 11, row.width);
  SQLITE(sqlite3_bind_int)(st, 12, row.height);
  // SQLite integers are signed 64-bit; readMeasures casts back, so the unsigned value returns
  // unchanged.
  SQLITE(sqlite3_bind_int64)(st, 13, static_cast<sqlite3_int64>(row.pixels));
  SQLITE(sqlite3_bind_int64)(st, 14, static_cast<sqlite3_int64>(row.codeBytes));
  SQLITE(sqlite3_bind_int64)(st, 15, static_cast<sqlite3_int64>(row.zstdBytes));
  SQLITE(sqlite3_bind_int64)(st, 16, static_cast<sqlite3_int64>(row.acBytes));
  SQLITE(sqlite3_bind_int64)(st, 17, static_cast<sqlite3_int64>(row.fileBytes));
  SQLITE(sqlite3_bind_double)(st, 18, row.entropyBits);
  for (int c = 0; c < 3; ++c) bindText(st, 19 + c, extendedText(row.psnr[c]));
  bindMaybeNan(st, 22, row.ssim);
  bindMaybeNan(st, 23, row.msSsim);
  SQLITE(sqlite3_bind_double)(st, 24, row.encodeSeconds);
  SQLITE(sqlite3_bind_double)(st, 25, row.decodeSeconds);
  code = SQLITE(sqlite3_step)(st);
  // An insert ignored because the key exists also ends in SQLITE_DONE, so two processes that
  // measured the same point both succeed and the first row stays. With no transaction open, the
  // insert commits on its own as the step finishes.
  if (code != SQLITE_DONE) return failed(errorOf(code, ResultsDbError::writeFailed), db.handle.get());
  return {};
}

ResultsDbStatus readStoredRows(ResultsDatabase& db, std::vector<StoredRow>& rows) {
  rows.clear();
  int code = SQLITE_OK;
  const std::string sql =
      std::string("SELECT picture, curve, point, filter, rate, metrics, version, picture_name, curve_name, codec, ") +
      measureColumns + " FROM points ORDER BY rowid";
  Statement s = prepare(db.handle.get(), sql.c_str(), code);
  if (code != SQLITE_OK) return failed(errorOf(code, ResultsDbError::readFailed), db.handle.get());
  auto text = [&](int at) {
    const unsigned char* t = SQLITE(sqlite3_column_text)(s.get(), at);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  // Steps until the code is no longer SQLITE_ROW. If it ends in an error, `rows` still holds what
  // was read before it, so the status has to be checked first.
  while ((code = SQLITE(sqlite3_step)(s.get())) == SQLITE_ROW) {
    StoredRow r;
    r.key.picture = text(0);
    r.key.curve = text(1);
    r.key.point = SQLITE(sqlite3_column_double)(s.get(), 2);
    r.key.filter = text(3);
    r.key.rate = text(4);
    r.key.metrics = text(5);
    r.key.version = text(6);
    r.pictureName = text(7);
    r.curveName = text(8);
    r.anchor = text(9) == "anchor";
    readMeasures(s.get(), 10, r.row);
    rows.push_back(std::move(r));
  }
  if (code != SQLITE_DONE) return failed(errorOf(code, ResultsDbError::readFailed), db.handle.get());
  return {};
}

void keepSweepInDatabase(ResultsDatabase& db, const std::vector<std::string>& pictureHashes,
                         const std::vector<SweepPicture>& pictures, const std::vector<SweepCurve>& curves,
                         SweepOptions& options, ResultsDbCounts& counts) {
  const SweepMeasures& measures = options.measures;
  // Holds references, not copies, and `measures` is the one inside `options`. Both callbacks carry
  // a copy of this lambda, so the hashes, the curves and the original `options` have to outlive
  // them, even if the options are copied.
  const auto keyOf = [&pictureHashes, &curves, &measures](const SweepPoint& at) {
    return storedPointKey(pictureHashes[at.picture], curves[at.curve], curves[at.curve].points[at.point], measures);
  };
  // A failed lookup returns false just like a missing point, so the sweep codes it. Only the first
  // failure is kept in `counts`.
  options.lookup = [&db, &counts, keyOf](const SweepPoint& at, SweepRow& row) {
    ResultsDbStatus status;
    const bool found = findStoredRow(db, keyOf(at), row, status);
    if (!status.ok() && counts.failure.ok()) counts.failure = status;
    if (found) ++counts.found;
    return found;
  };
  // `next` takes the caller's earlier callback before the assignment replaces it, so this has to
  // be set after the caller's own onRow. Rows that came from the lookup are already stored and are
  // not written again.
  options.onRow = [&db, &counts, &pictures, &curves, keyOf, next = options.onRow](const SweepRow& row) {
    if (!row.lookedUp && row.error.empty()) {
      const ResultsDbStatus status =
          storeRow(db, keyOf(row.at), pictures[row.at.picture].name, curves[row.at.curve], row);
      if (status.ok()) {
        ++counts.coded;
      } else if (counts.failure.ok()) {
        counts.failure = status;
      }
    }
    // Called whether the row was stored, skipped or failed to store, so the caller's output does
    // not depend on the database.
    if (next) next(row);
  };
}

StoredSweep storedSweep(const std::vector<StoredRow>& rows, const SweepMeasures& measures) {
  // Only the rate and metrics texts are read from this key, and they depend on `measures` alone;
  // the picture, curve and point passed here do not matter.
  const StoredPointKey wanted = storedPointKey("", SweepCurve{}, 0, measures);
  StoredSweep sweep;
  std::map<std::string, std::size_t> pictureAt, curveAt;
  std::vector<std::vector<double>> points;
  // (picture, curve, point) -> the latest stored row of it
  std::map<std::tuple<std::size_t, std::size_t, double>, const StoredRow*> latest;
  for (const StoredRow& r : rows) {
    if (r.key.rate != wanted.rate || r.key.metrics != wanted.metrics) continue;
    // The hash and the name together tell pictures apart: two files of the same name stay two
    // pictures, and so does one file stored under two names.
    const std::string pictureKey = r.key.picture + "\n" + r.pictureName;
    auto [p, newPicture] = pictureAt.try_emplace(pictureKey, sweep.pictureNames.size());
    if (newPicture) sweep.pictureNames.push_back(r.pictureName);
    // Curves are told apart by name alone. The first row of a name fixes the codec and the anchor
    // or filter; later rows only add points. try_emplace gives a new name the next index, which is
    // where it is pushed below.
    auto [c, newCurve] = curveAt.try_emplace(r.curveName, sweep.curves.size());
    if (newCurve) {
      SweepCurve curve;
      curve.name = r.curveName;
      if (r.anchor) {
        curve.codec = CurveCodec::anchor;
        anchorNamed(r.key.curve.substr(r.key.curve.find(':') + 1), curve.anchor);
      } else {
        // The key holds only a hash of the matrices, so the filter is all that is taken back from
        // it; the curve serves to label rows, not to code again.
        curve.settings.filter = EdgeFilter::none;
        edgeFilterNamed(r.key.filter, curve.settings.filter);
      }
      sweep.curves.push_back(curve);
      points.emplace_back();
    }
    points[c->second].push_back(r.key.point);
    // A later row overwrites an earlier one with the same picture, curve name and point, for
    // instance one stored by another version. The pointers lead into `rows`, which does not change
    // here.
    latest[{p->second, c->second, r.key.point}] = &r;
  }
  for (std::size_t c = 0; c < sweep.curves.size(); ++c) {
    std::vector<double>& ps = points[c];
    // Each picture added its own entry, so points repeat: 8, 4, 8 becomes 4, 8. unique drops only
    // neighbours, hence the sort first.
    std::sort(ps.begin(), ps.end());
    ps.erase(std::unique(ps.begin(), ps.end()), ps.end());
    sweep.curves[c].points = ps;
  }
  for (std::size_t p = 0; p < sweep.pictureNames.size(); ++p)
    for (std::size_t c = 0; c < sweep.curves.size(); ++c)
      for (std::size_t k = 0; k < sweep.curves[c].points.size(); ++k) {
        // The grid is filled completely: 2 pictures and curves of 3 and 2 points give 2 * (3 + 2)
        // = 10 rows. A point that one picture lacks gets a row with an error instead of being left
        // out.
        SweepRow row;
        const auto found = latest.find({p, c, sweep.curves[c].points[k]});
        if (found != latest.end()) {
          row = found->second->row;
          row.lookedUp = true;
        } else {
          row.error = "not in the results database";
        }
        // Set after the copy above, which would overwrite it; the stored row's own `at` was left
        // at 0.
        row.at = {p, c, k};
        sweep.rows.push_back(row);
      }
  return sweep;
}

}  // namespace brenvik
