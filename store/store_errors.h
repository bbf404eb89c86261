#pragma once
// Failures of the local store. Expected outcomes (a record not found, nothing
// to change) are return values; these end an operation, and the transaction
// that was running when one is thrown has been rolled back by the time the
// caller catches it.

#include <stdexcept>
#include <string>

#include "store/user_error.h"

namespace kaveno::store {

// An unexpected SQLite failure (I/O error, full disk, corrupt file).
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::string& message, int sqliteCode)
      : std::runtime_error(message), sqliteCode_(sqliteCode) {}
  int sqliteCode() const { return sqliteCode_; }

 private:
  int sqliteCode_;
};

// A write broke a unique index or reused a taken id. `index` is the index as
// the schema names it ("barcode", "[productId+branchId]") or "id".
class ConstraintError : public StoreError {
 public:
  ConstraintError(const std::string& message, int sqliteCode, std::string table, std::string index)
      : StoreError(message, sqliteCode), table_(std::move(table)), index_(std::move(index)) {}
  const std::string& table() const { return table_; }
  const std::string& index() const { return index_; }

 private:
  std::string table_;
  std::string index_;
};

// The database stayed locked by another program past the deadline, or an
// operation under withDbTimeout ran past it. Nothing of the operation was
// written; the caller shows its own message and may retry.
class DbTimeoutError : public StoreError {
 public:
  explicit DbTimeoutError(int sqliteCode) : StoreError("db_timeout", sqliteCode) {}
};

// Another program upgraded the database past this build's schema: this store
// is closed for good and every operation fails with the text of the dialog.
class DbStaleError : public UserError {
 public:
  DbStaleError()
      : UserError(
            "نافذة أخرى حدّثت قاعدة البيانات إلى نسخة أحدث من هذه. اضغط تحديث للمتابعة — "
            "بياناتك سليمة ولن يضيع منها شيء.") {}
};

}  // namespace kaveno::store

namespace kaveno::store {

// An upgrade gave up waiting for an older program to close the database
// (only when the opener set a waiting limit; by default it waits).
class DbBlockedError : public UserError {
 public:
  DbBlockedError()
      : UserError(
            "التطبيق يحدّث قاعدة بياناتك المحلية، ونافذة أخرى مفتوحة تمنع التحديث. أغلق بقية "
            "نوافذ كافينو ثم اضغط تحديث — بياناتك سليمة ولن يضيع منها شيء.") {}
};

}  // namespace kaveno::store
