// The records and queries of a Store, and the ids it gives: the table's
// counter, kept inside this device's id band for the synchronised tables.

#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "store/derived_figures.h"
#include "store/id_band.h"
#include "store/store_impl.h"
#include "store/sync_policy.h"
#include "store/table_sql.h"

namespace kaveno::store {

namespace {

// The stored document lacks the id; readers get it back as the first field.
std::string withId(const Key& key, std::string_view doc) {
  // The stored doc is a JSON object without its id. A doc of exactly "{}" gets only the closing
  // brace. A longer doc loses its opening brace and follows a comma, so the id becomes the first
  // field.
  std::string text = "{\"id\":" + keyText(key);
  if (doc.size() > 2) {
    text += ',';
    text.append(doc.substr(1));
  } else {
    text += '}';
  }
  return text;
}

void requireObject(const Record& record, std::string_view what) {
  if (!record.is_object()) {
    throw std::invalid_argument(std::string(what) + " must be a JSON object, not " + record.type_name());
  }
}

// Text-keyed tables take only string keys and all other tables take only integer keys; a mismatch
// throws before any SQL runs.
void checkKeyKind(const TableState& table, const Key& key) {
  const bool textKey = table.def.key == KeyKind::kText;
  if (textKey != std::holds_alternative<std::string>(key)) {
    throw std::invalid_argument("table " + table.def.name + " is keyed by " +
                                (textKey ? "text" : "integer") + " ids");
  }
}

// Takes "id" out of the record; nullopt when it has none (or null).
std::optional<Key> takeKey(const TableState& table, Record& record) {
  // The id field is erased even when it is null, so the body that is stored never holds an id. A
  // boolean or fractional id throws.
  const auto found = record.find("id");
  if (found == record.end()) return std::nullopt;
  std::optional<Key> key;
  if (found->is_number_integer()) {
    key = Key(found->get<RecordId>());
  } else if (found->is_string()) {
    key = Key(found->get<std::string>());
  } else if (!found->is_null()) {
    throw std::invalid_argument("id of a " + table.def.name + " record must be an integer or a text");
  }
  record.erase(found);
  if (key) checkKeyKind(table, *key);
  return key;
}

// Top-level fields whose value differs between two versions of a record.
std::vector<std::string> changedFields(const Record& before, const Record& after) {
  // For before {a:1,b:2,d:0} and after {a:1,b:3,c:4}, the result is b and c from the first loop,
  // then d from the second.
  std::vector<std::string> changed;
  for (const auto& [field, value] : after.items()) {
    const auto old = before.find(field);
    if (old == before.end() || *old != value) changed.push_back(field);
  }
  for (const auto& [field, value] : before.items()) {
    if (!after.contains(field)) changed.push_back(field);
  }
  return changed;
}

// A product's stock and a treasury's balance reach the cloud through their
// movements, never as an edit of the record (store/derived_figures.h).
bool onlyDerivedFigureChanged(const TableState& table, const std::vector<std::string>& changed) {
  // The change is silent only when exactly one field changed and it is the table's derived figure;
  // a figure change that comes with any other field is still queued.
  const DerivedFigure* figure = derivedFigureOf(table.def.name);
  return figure && changed.size() == 1 && changed.front() == figure->field;
}

// Stores the changed record and queues its update, unless only its derived
// figure moved. A failed queue entry dooms the transaction so the row cannot
// commit without it.
void rewriteRecord(Store::Impl& impl, const TableState& state, const Key& key, const Record& record,
                   const std::vector<std::string>& changed) {
  // The row is rewritten before the queue entry is made. If capture throws, the transaction is
  // doomed so the rewritten row cannot commit without its entry.
  const std::string doc = record.dump();
  {
    auto update = impl.conn->query(state.updateSql);
    update.bind(1, key).bind(2, std::string_view(doc)).run();
  }
  if (onlyDerivedFigureChanged(state, changed)) return;
  try {
    impl.capture(state, "update", key, withId(key, doc));
  } catch (...) {
    impl.doom();
    throw;
  }
}

// sqlite_sequence is SQLite's own counter table for AUTOINCREMENT tables, with one row per table
// that has ever received an id.
const std::string kCounterReadSql = "SELECT seq FROM sqlite_sequence WHERE name = ?";
const std::string kCounterUpdateSql = "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1";
const std::string kCounterInsertSql = "INSERT INTO sqlite_sequence(name, seq) VALUES (?1, ?2)";

}  // namespace

// ---------------------------------------------------------------- tables

const TableState& Store::Impl::table(std::string_view name) const {
  // The error names the schema version, because the set of tables depends on which schema
  // useSchema loaded.
  const auto found = tables.find(name);
  if (found == tables.end()) {
    throw std::invalid_argument("no table " + std::string(name) + " at schema version " +
                                std::to_string(version));
  }
  return found->second;
}

// Rebuilds every table's state from the definitions and prepares its SQL text once, so later reads
// and writes reuse the same strings and hit the connection's statement cache.
void Store::Impl::useSchema(const std::vector<TableDef>& defs) {
  tables.clear();
  for (const TableDef& def : defs) {
    TableState state;
    state.def = def;
    state.synced = isSyncTable(def.name);
    const std::string name = quoteIdentifier(def.name);
    state.selectSql = "SELECT id, doc FROM " + name + " WHERE id = ?";
    state.insertSql = "INSERT INTO " + name + " (id, doc) VALUES (?, ?)";
    state.updateSql = "UPDATE " + name + " SET doc = ?2 WHERE id = ?1";
    state.deleteSql = "DELETE FROM " + name + " WHERE id = ?";
    state.clearSql = "DELETE FROM " + name;
    state.countSql = "SELECT count(*) FROM " + name;
    // Finds the highest id inside a half-open band [?1, ?2). insert uses it when the counter has
    // left this device's band.
    state.maxInRangeSql = "SELECT max(id) FROM " + name + " WHERE id >= ?1 AND id < ?2";
    tables.emplace(def.name, std::move(state));
  }
  // queueTable is null when the schema has no syncQueue table.
  const auto queue = tables.find("syncQueue");
  queueTable = queue == tables.end() ? nullptr : &queue->second;
}

// ---------------------------------------------------------------- ids

bool Store::Impl::banded(const TableState& table) const {
  // Ids are banded only once a band has been chosen (greater than zero), and only for synchronised
  // tables with autoincrement keys.
  return idBand > 0 && table.synced && table.def.key == KeyKind::kAutoIncrement;
}

// A table that has never received an id has no sqlite_sequence row, and its counter reads as 0.
std::int64_t Store::Impl::readCounter(const TableState& table) {
  auto query = conn->query(kCounterReadSql);
  query.bind(1, std::string_view(table.def.name));
  return query.step() ? query.integer(0) : 0;
}

void Store::Impl::writeCounter(const TableState& table, std::int64_t value) {
  {
    auto update = conn->query(kCounterUpdateSql);
    update.bind(1, std::string_view(table.def.name)).bind(2, value).run();
  }
  // No changed row means the table had no counter row yet, so one is inserted with the value.
  if (conn->changes() == 0) {
    auto insert = conn->query(kCounterInsertSql);
    insert.bind(1, std::string_view(table.def.name)).bind(2, value).run();
  }
}

// Inserts the record and returns its key. An explicit id is kept; otherwise the id comes from this
// device's band or from SQLite. The counter is corrected where needed, and the insert is queued
// through capture.
Key Store::Impl::insert(const TableState& table, Record record) {
  requireObject(record, "a record");
  const std::optional<Key> explicitKey = takeKey(table, record);
  const std::string doc = record.dump();
  Key key;
  // A counter change that must follow the row; the row and it stand or fall
  // together (a failure after the row is written dooms the transaction).
  std::optional<std::int64_t> counterAfter;

  if (explicitKey) {
    key = *explicitKey;
    if (banded(table)) {
      const RecordId id = std::get<RecordId>(key);
      // This device's band is the half-open range [idBand, idBand + kIdBandStep).
      if (id < idBand || id >= idBand + kIdBandStep) {
        // A row from another device's band (pulled from the cloud) keeps its
        // id, but SQLite would move the counter to it: put the counter back.
        const std::int64_t counter = readCounter(table);
        // SQLite raises the counter only when the explicit id is above it. If the counter was B+5
        // and a pulled row has an id above the band, the counter is set back to B+5 once the row
        // is in.
        if (id > counter) counterAfter = counter;
      }
    }
    auto query = conn->query(table.insertSql);
    query.bind(1, key).bind(2, std::string_view(doc)).run();
  } else {
    if (table.def.key != KeyKind::kAutoIncrement) {
      throw std::invalid_argument("a " + table.def.name + " record needs an id at this version");
    }
    if (banded(table)) {
      const std::int64_t counter = readCounter(table);
      RecordId id;
      // Inside the band, the next id is simply counter + 1, and SQLite advances the counter to it
      // on its own.
      if (counter >= idBand && counter < idBand + kIdBandStep) {
        id = counter + 1;
      } else {
        // The counter sits outside the band (rows written before the band
        // was chosen, or a table added by an upgrade): continue after the
        // highest id this device gave in its band.
        auto highest = conn->query(table.maxInRangeSql);
        highest.bind(1, idBand).bind(2, idBand + kIdBandStep);
        // With no rows in the band, this gives max(B, 0) + 1 = B + 1; with B+7 as the highest, it
        // gives B+8. The counter is written explicitly because SQLite never lowers a counter that
        // sits above the band.
        id = std::max<std::int64_t>(idBand, highest.step() && !highest.isNull(0) ? highest.integer(0) : 0) + 1;
        counterAfter = id;
      }
      // The last id of the band, idBand + kIdBandStep - 1, is still allowed; the next one fails
      // with SQLITE_FULL.
      if (id >= idBand + kIdBandStep) {
        throw StoreError("the id band of table " + table.def.name + " is used up", SQLITE_FULL);
      }
      key = id;
      auto query = conn->query(table.insertSql);
      query.bind(1, id).bind(2, std::string_view(doc)).run();
    } else {
      auto query = conn->query(table.insertSql);
      // A null id lets SQLite assign the next AUTOINCREMENT value, which is read back as the key.
      query.bindNull(1).bind(2, std::string_view(doc)).run();
      key = conn->lastInsertId();
    }
  }

  // The counter correction and the queue entry come after the row is written, so any failure here
  // dooms the transaction and the three commit together or not at all.
  try {
    if (counterAfter) writeCounter(table, *counterAfter);
    capture(table, "insert", key, withId(key, doc));
  } catch (...) {
    doom();
    throw;
  }
  return key;
}

// ---------------------------------------------------------------- Store API

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() = default;

int Store::version() const { return impl_->version; }

const std::filesystem::path& Store::file() const { return impl_->file; }

DeviceStorage& Store::deviceStorage() { return impl_->device; }

const Clock& Store::clock() const { return impl_->clock; }

CaptureState& Store::capture() { return impl_->captureState; }

std::vector<std::string> Store::tableNames() const {
  std::vector<std::string> names;
  for (const auto& [name, state] : impl_->tables) names.push_back(name);
  return names;
}

const TableDef* Store::findTable(std::string_view table) const {
  const auto found = impl_->tables.find(table);
  return found == impl_->tables.end() ? nullptr : &found->second.def;
}

std::int64_t Store::idBand() const { return impl_->idBand; }

// Only later inserts see the new band; ids that were already given stay where they are.
void Store::setIdBand(std::int64_t band) { impl_->idBand = band; }

std::optional<Record> Store::get(std::string_view table, const Key& key) {
  // The doc is stored without its id, so withId puts the key back before parsing.
  Impl::ReadAccess access(*impl_, table);
  const TableState& state = impl_->table(table);
  checkKeyKind(state, key);
  auto query = impl_->conn->query(state.selectSql);
  query.bind(1, key);
  if (!query.step()) return std::nullopt;
  return Record::parse(withId(key, query.text(1)));
}

// Text-keyed tables are rejected because an added record needs an id it can be given, and such
// tables only take records through put.
RecordId Store::add(std::string_view table, Record record) {
  const TableState& state = impl_->table(table);
  if (state.def.key == KeyKind::kText) {
    throw std::invalid_argument("records of " + state.def.name + " are written with put");
  }
  return impl_->write(table, [&] { return std::get<RecordId>(impl_->insert(state, std::move(record))); });
}

// Inserts when the record has no id, a null id, or an id not yet stored. Otherwise it compares the
// top-level fields with the stored version and rewrites only when something differs, so an
// identical put writes nothing and queues nothing.
Key Store::put(std::string_view table, Record record) {
  const TableState& state = impl_->table(table);
  requireObject(record, "a record");
  return impl_->write(table, [&]() -> Key {
    Impl& impl = *impl_;
    const auto idField = record.find("id");
    if (idField == record.end() || idField->is_null()) return impl.insert(state, std::move(record));
    // The original record keeps its id, so an insert of a missing row below uses that explicit id.
    Record body = record;
    const Key key = *takeKey(state, body);
    std::optional<Record> before;
    {
      auto select = impl.conn->query(state.selectSql);
      select.bind(1, key);
      if (select.step()) before = Record::parse(select.text(1));
    }
    if (!before) return impl.insert(state, std::move(record));
    const std::vector<std::string> changed = changedFields(*before, body);
    if (changed.empty()) return key;
    rewriteRecord(impl, state, key, body, changed);
    return key;
  });
}

// Merges the given top-level fields into the stored record. It returns false when no row has the
// key, and true when the row exists even if nothing changed. A nested object replaces the whole
// field instead of being merged.
bool Store::update(std::string_view table, const Key& key, const Record& changes) {
  const TableState& state = impl_->table(table);
  requireObject(changes, "the changes");
  checkKeyKind(state, key);
  return impl_->write(table, [&] {
    Impl& impl = *impl_;
    Record current;
    {
      auto select = impl.conn->query(state.selectSql);
      select.bind(1, key);
      if (!select.step()) return false;
      current = Record::parse(select.text(1));
    }
    std::vector<std::string> changed;
    for (const auto& [field, value] : changes.items()) {
      if (field == "id") {
        // An id field may appear in the changes only if it equals the key.
        if (value != keyToJson(key)) throw std::invalid_argument("update cannot change a record's id");
        continue;
      }
      const auto old = current.find(field);
      if (old != current.end() && *old == value) continue;
      current[field] = value;
      changed.push_back(field);
    }
    if (changed.empty()) return true;
    rewriteRecord(impl, state, key, current, changed);
    return true;
  });
}

// A delete that matched no row returns false and queues nothing. The queued payload carries only
// the id.
bool Store::remove(std::string_view table, const Key& key) {
  const TableState& state = impl_->table(table);
  checkKeyKind(state, key);
  return impl_->write(table, [&] {
    Impl& impl = *impl_;
    {
      auto erase = impl.conn->query(state.deleteSql);
      erase.bind(1, key).run();
    }
    if (impl.conn->changes() == 0) return false;
    try {
      impl.capture(state, "delete", key, "{\"id\":" + keyText(key) + "}");
    } catch (...) {
      impl.doom();
      throw;
    }
    return true;
  });
}

void Store::clear(std::string_view table) {
  const TableState& state = impl_->table(table);
  // Removes every row through the table's clear statement; unlike remove, this lambda makes no
  // capture call.
  impl_->write(table, [&] { impl_->conn->query(state.clearSql).run(); });
}

std::int64_t Store::count(std::string_view table) {
  Impl::ReadAccess access(*impl_, table);
  auto query = impl_->conn->query(impl_->table(table).countSql);
  query.step();
  return query.integer(0);
}

namespace {

const IndexDef* findIndex(const TableState& table, std::string_view index) {
  // Asking for "id" means the primary key and maps to no IndexDef. Any other unknown index name
  // throws.
  if (index == "id") return nullptr;
  const IndexDef* found = table.def.findIndex(index);
  if (found == nullptr) {
    throw std::invalid_argument("table " + table.def.name + " has no index " + std::string(index));
  }
  return found;
}

// Binds one key of an index (a scalar, or an array for a compound index).
int bindIndexKey(Query& query, int next, const IndexDef* index, const Record& value) {
  // Returns the next free parameter number. For a two-field compound index and the value [3,"x"],
  // parameters ?1 and ?2 are bound and 3 is returned.
  const std::size_t fields = index == nullptr ? 1 : index->fields.size();
  if (fields == 1) {
    query.bindScalar(next++, value);
    return next;
  }
  if (!value.is_array() || value.size() != fields) {
    throw std::invalid_argument("a value of compound index " + index->name + " is an array of " +
                                std::to_string(fields) + " values");
  }
  for (const Record& part : value) query.bindScalar(next++, part);
  return next;
}

}  // namespace

const std::string& Store::Impl::querySql(const TableState& table, const IndexDef* index,
                                         const IndexQueryShape& shape) {
  std::string key = index == nullptr ? std::string("id") : index->name;
  // The three flags form one letter: equality adds 1, countOnly 2 and reverse 4, so equality with
  // reverse gives 'a'+5 = 'f'. The two range edges form a second letter, lower times three plus
  // upper, so each query shape of an index has its own cached SQL.
  key += static_cast<char>('a' + (shape.equality ? 1 : 0) + (shape.countOnly ? 2 : 0) + (shape.reverse ? 4 : 0));
  key += static_cast<char>('a' + static_cast<int>(shape.lower) * 3 + static_cast<int>(shape.upper));
  auto found = table.querySql.find(key);
  if (found == table.querySql.end()) {
    found = table.querySql.emplace(std::move(key), indexQuerySql(table.def, index, shape)).first;
  }
  return found->second;
}

std::vector<Record> Store::Impl::rows(Query& query) {
  std::vector<Record> records;
  while (query.step()) records.push_back(Record::parse(withId(query.key(0), query.text(1))));
  return records;
}

std::int64_t Store::count(std::string_view table, std::string_view index, const Record& equals) {
  Impl::ReadAccess access(*impl_, table);
  const TableState& state = impl_->table(table);
  const IndexDef* def = findIndex(state, index);
  IndexQueryShape shape;
  shape.equality = true;
  shape.countOnly = true;
  auto query = impl_->conn->query(impl_->querySql(state, def, shape));
  bindIndexKey(query, 1, def, equals);
  query.step();
  return query.integer(0);
}

std::vector<Record> Store::all(std::string_view table, const QueryOptions& options) {
  return range(table, "id", Bounds{}, options);
}

std::vector<Record> Store::where(std::string_view table, std::string_view index, const Record& equals,
                                 const QueryOptions& options) {
  Impl::ReadAccess access(*impl_, table);
  const TableState& state = impl_->table(table);
  const IndexDef* def = findIndex(state, index);
  IndexQueryShape shape;
  shape.equality = true;
  shape.reverse = options.reverse;
  auto query = impl_->conn->query(impl_->querySql(state, def, shape));
  int next = bindIndexKey(query, 1, def, equals);
  // A limit of -1 means no limit in SQLite. The limit and offset follow the index key parameters.
  query.bind(next, options.limit.value_or(-1)).bind(next + 1, options.offset);
  return impl_->rows(query);
}

std::optional<Record> Store::first(std::string_view table, std::string_view index, const Record& equals) {
  // This is where with a limit of 1, so nothing beyond the first matching row is read.
  std::vector<Record> found = where(table, index, equals, QueryOptions{.limit = 1});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<Record> Store::range(std::string_view table, std::string_view index, const Bounds& bounds,
                                 const QueryOptions& options) {
  Impl::ReadAccess access(*impl_, table);
  const TableState& state = impl_->table(table);
  const IndexDef* def = findIndex(state, index);
  IndexQueryShape shape;
  shape.reverse = options.reverse;
  // An open bound becomes an exclusive edge; an absent bound adds no condition and binds nothing.
  if (bounds.lower) shape.lower = bounds.lowerOpen ? RangeEdge::kExclusive : RangeEdge::kInclusive;
  if (bounds.upper) shape.upper = bounds.upperOpen ? RangeEdge::kExclusive : RangeEdge::kInclusive;
  auto query = impl_->conn->query(impl_->querySql(state, def, shape));
  int next = 1;
  // The lower bound's parameters come before the upper bound's, and limit and offset come last;
  // the SQL from querySql is expected to use the same order.
  if (bounds.lower) next = bindIndexKey(query, next, def, *bounds.lower);
  if (bounds.upper) next = bindIndexKey(query, next, def, *bounds.upper);
  query.bind(next, options.limit.value_or(-1)).bind(next + 1, options.offset);
  return impl_->rows(query);
}

void Store::checkpoint() {
  // A checkpoint is refused while any transaction frame is open. The connection mutex is taken
  // before the raw handle is used.
  if (!impl_->frames.empty()) throw std::logic_error("checkpoint inside a transaction");
  std::lock_guard guard(impl_->connMutex);
  impl_->ensureOpen();
  int logPages = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(impl_->conn->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           &logPages, &copied);
  // A passive checkpoint copies what it can without waiting, so SQLITE_BUSY is not an error here.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) impl_->conn->fail(rc);
  // The log's page count is reset only when every logged page was copied; a partial copy leaves
  // the count untouched.
  if (rc == SQLITE_OK && copied >= logPages) impl_->walPages.store(0, std::memory_order_relaxed);
}

}  // namespace kaveno::store
