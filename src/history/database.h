// The traffic history: an SQLite database in the node directory that keeps
// every counted day, per area and per node. This is its connection, its
// schema and the errors of a database that cannot be used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace kelvaron {

inline constexpr const char* kHistoryName = "history.sqlite";
inline constexpr int kHistorySchemaVersion = 4;

class HistoryDb;

// One prepared statement; reset after each use.
class Statement {
 public:
  Statement(const HistoryDb& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  void bind(int index, std::int64_t value);
  void bind_text(int index, std::string_view bytes);  // bytes as they stand
  // The same without a copy: the bytes must stay until the statement is
  // reset or bound again.
  void bind_kept_text(int index, std::string_view bytes);
  void bind_blob(int index, std::string_view bytes);
  // The same without a copy of the bytes, which must stay as they are while
  // the statement runs: a day's text of a megabyte or more.
  void bind_text_in_place(int index, std::string_view bytes);
  void bind_blob_in_place(int index, std::string_view bytes);
  // Steps once: true while there is a row.
  bool step();
  // Ready to step again; the parameters keep their values.
  void reset();
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;  // also the bytes of a blob

 private:
  const HistoryDb& owner_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The stored value of one column of a table's rows, read by rowid into the
// caller's buffer, which keeps its memory from row to row: a long text is
// read straight from its pages into it, not copied into memory of its own
// for each row.
class StoredValue {
 public:
  StoredValue(const HistoryDb& db, const char* table, const char* column);
  ~StoredValue();
  StoredValue(const StoredValue&) = delete;
  StoredValue& operator=(const StoredValue&) = delete;

  // The bytes of the row `rowid`, which must exist (a statement that found
  // it still open keeps it there).
  void read(std::int64_t rowid, std::string& bytes);

 private:
  const HistoryDb& owner_;
  const char* table_;
  const char* column_;
  sqlite3_blob* blob_ = nullptr;
};

class HistoryDb {
 public:
  enum class Mode { read, write };

  // Opens an existing history. For writing, the database's write lock is
  // taken at once (a transaction is begun) and held until commit() or
  // rollback(): a database that another program holds, or that cannot be
  // written, fails here, before the run has changed anything. Every
  // problem is a Failure that says which: not a database, damaged, of a
  // newer schema, read-only, locked.
  HistoryDb(const std::string& path, Mode mode);
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  // Makes a new, empty history at `path` (which must not exist), whole or
  // not at all.
  //
  // A history of version 1 (without the content tables), 2 (without the
  // kept totals) or 3 (one row per day and key) is upgraded in place when it
  // is opened for writing, in the open transaction: its rows are packed one
  // row per day and kind, the totals made from them, and the upgrade is
  // durable with what the transaction records. Opened for reading, it stays
  // as it is: its content tables read as empty, its windows are read from
  // the rows.
  static void create(const std::string& path);

  const std::string& path() const { return path_; }
  // True when the database was of an older version and is upgraded in the
  // open transaction.
  bool upgraded() const { return upgraded_; }
  // True when the content tables are there (version 2, or upgraded).
  bool has_content() const { return version_ >= 2 || upgraded_; }
  // True when the kept totals are there (version 3, or upgraded).
  bool has_totals() const { return version_ >= 3 || upgraded_; }
  // True when the day's rows are packed one row per day and kind (version
  // 4, or upgraded); else they are one row per day and key.
  bool packed_rows() const { return version_ >= 4 || upgraded_; }
  // True when the history is of this program's version (or upgraded).
  bool is_current() const { return version_ == kHistorySchemaVersion || upgraded_; }
  sqlite3* handle() const { return db_; }

  void exec(std::string_view sql);
  // Ends the transaction begun for writing; a new one is begun by begin().
  void begin();
  void commit();
  void rollback() noexcept;
  bool in_transaction() const { return in_transaction_; }
  // Rolls back and closes the connection; the object is then unusable.
  void close() noexcept;

  // A Failure for the database's last error, prefixed by `what`.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  void check_schema();

  std::string path_;
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
  int version_ = 0;  // as found
  bool upgraded_ = false;
};

}  // namespace kelvaron
