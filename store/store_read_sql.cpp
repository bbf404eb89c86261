// Reads of the SQL kept beside the record tables (Store::readSql).

#include <stdexcept>

#include "store/store.h"
#include "store/store_impl.h"

namespace kaveno::store {

namespace {

// Forwards column reads to the Query it references, without copying it.
class QueryRow final : public Store::SqlRow {
 public:
  explicit QueryRow(Query& query) : query_(query) {}
  std::int64_t integer(int column) const override { return query_.integer(column); }
  std::string_view text(int column) const override { return query_.text(column); }

 private:
  Query& query_;
};

}  // namespace

// values bind to parameters 1, 2 and so on in list order, after the read-only check; row returns
// false to stop early, and its SqlRow wraps the live query, so it is valid only inside the
// callback.
void Store::readSql(std::string_view table, const std::string& sql, std::initializer_list<SqlValue> values,
                    const std::function<bool(const SqlRow&)>& row) {
  Impl::ReadAccess access(*impl_, table);
  auto query = impl_->conn->query(sql);
  if (!query.readOnly()) throw std::logic_error("readSql only reads: " + sql);
  int next = 1;
  for (const SqlValue& value : values) {
    std::visit([&](const auto& given) { query.bind(next++, given); }, value);
  }
  const QueryRow current(query);
  while (query.step()) {
    if (!row(current)) break;
  }
}

}  // namespace kaveno::store
