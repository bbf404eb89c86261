/*
 * Keeps each treasury's balance and its ledger of movements in step. Every balance change goes
 * through applyMovement, which writes the new balance and a movement record together inside a
 * transaction over treasuries and treasuryMovements. Deposits, withdrawals, transfers, opening
 * entries and card sales build a movement with movementOf, then hand it to applyMovement with a
 * signed amount. Requests carrying a request key first look up an earlier movement with that key
 * on the same treasury, so a retried call returns what the first call wrote. Cash moves without a
 * treasury go to the open shift's drawer table instead and change no balance.
 */
#include "money/treasury.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "store/clock.h"
#include "store/field_input.h"
#include "store/request_keys.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::money {

// The first color is the default for a treasury created without one; any other color must be in
// this list.
const std::vector<std::string> kTreasuryColors = {"#10b981", "#3b82f6", "#f59e0b", "#ef4444",
                                                  "#8b5cf6", "#06b6d4", "#71717a"};

namespace {

constexpr std::string_view kTreasuryMissing = "هذا الصندوق غير موجود";
constexpr std::string_view kNotEnoughInTreasury = "الرصيد غير كافٍ في الصندوق";
constexpr std::string_view kNotEnoughInSource = "الرصيد غير كافٍ في الصندوق المصدر";
constexpr std::string_view kSameTreasury = "لا يمكن التحويل لنفس الخزينة";
constexpr std::string_view kCardTreasuryMissing = "الصندوق المخصّص للبطاقة غير موجود";
constexpr std::string_view kNoOpenShift = "لا توجد وردية مفتوحة لتسجيل حركة النقد — افتح وردية أو اختر خزينة";
constexpr std::string_view kMoveTreasuryMissing = "الخزينة المحدَّدة غير موجودة — لا يمكن تسجيل الحركة";
// A cash move carries its direction in its sign.
constexpr store::NumberRule kCashMoveRule = store::moneyRule("amount", "المبلغ", store::Sign::kAny);
// Measured in bytes of the trimmed text, so Arabic letters count as two each.
constexpr std::size_t kMaxNameLength = 120;
constexpr std::size_t kMaxIbanLength = 64;

// Every balance change takes this scope, since applyMovement writes to both tables.
const store::TableScope kMovementTables{"treasuries", "treasuryMovements"};

// Used only for card sales, where a non-positive or non-finite amount is quietly skipped instead
// of refused.
bool isPositiveAmount(double amount) { return std::isfinite(amount) && amount > 0; }

// Discards the checked value and keeps only the throw on a value the rule refuses.
void requirePositive(double amount, const store::NumberRule& rule) { store::checkNumber(amount, rule); }

std::string nowText(store::Store& store) { return store::toIsoString(store.clock().now()); }

std::int64_t idOf(const Record& record) { return record.at("id").get<std::int64_t>(); }

// These are the four types accepted by create and update; anything else is refused as an invalid
// field.
bool isKnownType(std::string_view type) {
  return type == "cash" || type == "bank" || type == "wallet" || type == "safe";
}

bool isDirection(std::string_view direction) { return direction == "in" || direction == "out"; }

// The one place a balance changes: the new balance and its movement are
// written together, inside the caller's transaction over kMovementTables.
Record applyMovement(store::Store& store, const Record& treasury, Record movement, double signedValue,
                     const std::string& now) {
  // The new balance is computed from the record the caller read, so the caller reads the treasury
  // inside the same transaction. Withdraw and transfer check funds before calling; this adds
  // whatever signed value it is given.
  const double balance = balanceOf(treasury) + signedValue;
  const std::int64_t treasuryId = idOf(treasury);
  // The balance alone: `updatedAt` dates the treasury's own fields, which the
  // last-writer rule compares across devices, and a movement changes none of
  // them. Nothing of the treasury is queued; the movement carries the change.
  store.update("treasuries", treasuryId, Record{{"balance", balance}});
  movement["treasuryId"] = treasuryId;
  movement["balanceAfter"] = balance;
  // Opening entries set their own date, which is kept here; all other movements are dated now.
  if (!movement.contains("date")) movement["date"] = now;
  movement["serverApplied"] = false;
  const auto id = store.add("treasuryMovements", movement);
  // Returns the stored movement re-read, so it carries the id the store assigned.
  return *store.get("treasuryMovements", id);
}

Record movementOf(std::string_view type, double amount, const std::string& referenceId,
                  const std::string& description, const std::string& createdBy) {
  Record movement{{"type", type}, {"amount", amount}};
  // An empty reference is left out rather than stored as empty text.
  if (!referenceId.empty()) movement["referenceId"] = referenceId;
  movement["description"] = description;
  movement["createdBy"] = createdBy;
  return movement;
}

std::string nameOf(const Record& treasury) { return store::textOf(treasury, "name"); }

// Keys are told apart per treasury: both halves of a transfer carry the
// transfer's key, each on its own treasury.
const store::RequestKeyScope kMovementKeys{"treasuryMovements", "treasuryId"};

// The movement an earlier attempt with this key wrote on the treasury.
std::optional<Record> movementWithKey(store::Store& store, std::int64_t treasuryId, const std::string& key) {
  return store::recordWithRequestKey(store, kMovementKeys, Record(treasuryId), key);
}

Record keyed(Record movement, const std::string& key) { return store::withRequestKey(std::move(movement), key); }

// Takes a Record so update can pass the raw value. A non-string name is treated as empty and
// refused as missing.
std::string checkedName(const Record& value) {
  const std::string name = value.is_string() ? store::trimmed(value.get<std::string>()) : std::string{};
  if (name.empty()) throw UserError("الاسم مطلوب");
  if (name.size() > kMaxNameLength) throw UserError("الاسم طويل جدًا");
  return name;
}

// An empty color means the default, the first in kTreasuryColors.
std::string checkedColor(const std::string& color) {
  if (color.empty()) return kTreasuryColors.front();
  if (std::find(kTreasuryColors.begin(), kTreasuryColors.end(), color) == kTreasuryColors.end()) {
    store::refuseInvalidField("color");
  }
  return color;
}

// Non-strings become empty, and an empty IBAN is allowed; callers decide whether to store or erase
// it.
std::string checkedIban(const Record& value) {
  const std::string iban = value.is_string() ? store::trimmed(value.get<std::string>()) : std::string{};
  if (iban.size() > kMaxIbanLength) store::refuseInvalidField("iban");
  return iban;
}

// The sale id a card movement points at; pulled records may carry it as text.
std::optional<std::int64_t> saleIdOf(const Record& movement) {
  const auto found = movement.find("sourceId");
  if (found == movement.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number()) return static_cast<std::int64_t>(found->get<double>());
  if (found->is_string()) {
    try {
      // std::stoll accepts leading digits, so text such as "12x" reads as sale 12; text with no
      // leading number gives no id.
      return std::stoll(found->get<std::string>());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Unlike saleIdOf, the whole text must be an integer: "12" gives 12, while "12a" gives nothing.
std::optional<std::int64_t> integerOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Without a treasury, the move goes to the open shift's drawer. A positive amount is recorded as
// cash out and a negative one as cash in, both with the absolute amount, and no treasury balance
// changes.
Record shiftDrawerMove(store::Store& store, const CashMove& move) {
  if (!move.activeShiftId) throw UserError(std::string(kNoOpenShift));
  return store.transaction({"shiftCashMovements", "treasuries"}, [&] {
    Record cash{{"shiftId", *move.activeShiftId},
                {"time", nowText(store)},
                {"type", move.amount > 0 ? "out" : "in"},
                {"amount", std::abs(move.amount)},
                {"reason", move.reason},
                {"userName", move.shiftUserName.empty() ? move.actor : move.shiftUserName}};
    // The drawer movement points at the lowest-id cash treasury when there is one.
    if (const auto mainCash = mainCashTreasuryId(store)) cash["treasuryId"] = *mainCash;
    const auto id = store.add("shiftCashMovements", cash);
    return *store.get("shiftCashMovements", id);
  });
}

Record treasuryMove(store::Store& store, const CashMove& move) {
  return store.transaction(kMovementTables, [&] {
    const auto treasury = store.get("treasuries", *move.source.treasuryId);
    if (!treasury) throw UserError(std::string(kMoveTreasuryMissing));
    // The sign gives the direction: +50 is a withdrawal of 50, −50 a deposit of 50.
    const bool out = move.amount > 0;
    Record movement =
        movementOf(out ? "withdrawal" : "deposit", std::abs(move.amount), move.referenceId, move.reason, move.actor);
    movement["direction"] = out ? "out" : "in";
    if (!move.sourceType.empty()) movement["sourceType"] = move.sourceType;
    // An explicit sourceId wins; otherwise a reference that is a whole integer, such as "42",
    // becomes the source id.
    if (const auto sourceId = move.sourceId ? move.sourceId : integerOf(move.referenceId)) {
      movement["sourceId"] = *sourceId;
    }
    return applyMovement(store, *treasury, std::move(movement), out ? -std::abs(move.amount) : std::abs(move.amount),
                         nowText(store));
  });
}

}  // namespace

// A missing or non-numeric balance reads as 0.
double balanceOf(const Record& treasury) {
  const auto found = treasury.find("balance");
  return found != treasury.end() && found->is_number() ? found->get<double>() : 0.0;
}

Record requireTreasury(store::Store& store, std::int64_t treasuryId) {
  auto treasury = store.get("treasuries", treasuryId);
  if (!treasury) throw UserError(std::string(kTreasuryMissing), "not_found");
  return std::move(*treasury);
}

std::optional<std::int64_t> mainCashTreasuryId(store::Store& store) {
  // The type index orders equal types by id, so the first is the lowest.
  const auto first = store.first("treasuries", "type", Record("cash"));
  if (!first) return std::nullopt;
  return idOf(*first);
}

Record deposit(store::Store& store, const MovementRequest& request) {
  requirePositive(request.amount, kAmountRule);
  return store.transaction(kMovementTables, [&] {
    const Record treasury = requireTreasury(store, request.treasuryId);
    // The key check comes after the existence check but before writing, so a retry with the same
    // key returns the first movement and adds nothing.
    if (auto earlier = movementWithKey(store, request.treasuryId, request.requestKey)) return *earlier;
    return applyMovement(store, treasury,
                         keyed(movementOf("deposit", request.amount, request.referenceId, request.description,
                                          request.createdBy),
                               request.requestKey),
                         request.amount, nowText(store));
  });
}

Record withdraw(store::Store& store, const MovementRequest& request) {
  requirePositive(request.amount, kAmountRule);
  return store.transaction(kMovementTables, [&] {
    const Record treasury = requireTreasury(store, request.treasuryId);
    if (auto earlier = movementWithKey(store, request.treasuryId, request.requestKey)) return *earlier;
    // The key check precedes the balance check, so a retry still returns its earlier withdrawal
    // after the balance has dropped. A balance exactly equal to the amount is allowed.
    if (balanceOf(treasury) < request.amount) throw UserError(std::string(kNotEnoughInTreasury));
    return applyMovement(store, treasury,
                         keyed(movementOf("withdrawal", request.amount, request.referenceId, request.description,
                                          request.createdBy),
                               request.requestKey),
                         -request.amount, nowText(store));
  });
}

// Opening entries take no request key and keep their given date. The direction string, not the
// amount's sign, decides in or out.
std::int64_t recordOpeningEntry(store::Store& store, const OpeningEntry& entry) {
  requirePositive(entry.amount, kOpeningAmountRule);
  if (!isDirection(entry.direction)) store::refuseInvalidField("direction");
  if (entry.date.empty()) throw UserError("التاريخ مطلوب");
  const bool in = entry.direction == "in";
  return store.transaction(kMovementTables, [&] {
    const Record treasury = requireTreasury(store, entry.treasuryId);
    Record movement = movementOf(in ? "deposit" : "withdrawal", entry.amount, "", entry.description, entry.createdBy);
    movement["direction"] = entry.direction;
    movement["sourceType"] = "opening";
    movement["date"] = entry.date;
    return idOf(applyMovement(store, treasury, std::move(movement), in ? entry.amount : -entry.amount,
                              nowText(store)));
  });
}

Transfer transferBetweenTreasuries(store::Store& store, const TransferRequest& request, store::RandomSource& random) {
  requirePositive(request.amount, kAmountRule);
  // A transfer to the same treasury is refused before the transaction opens.
  if (request.fromId == request.toId) throw UserError(std::string(kSameTreasury));
  return store.transaction(kMovementTables, [&] {
    const Record from = requireTreasury(store, request.fromId);
    const Record to = requireTreasury(store, request.toId);
    // The earlier transfer is returned only when both halves carry this key.
    if (auto earlierOut = movementWithKey(store, request.fromId, request.requestKey)) {
      if (auto earlierIn = movementWithKey(store, request.toId, request.requestKey)) return Transfer{*earlierOut, *earlierIn};
    }
    if (balanceOf(from) < request.amount) throw UserError(std::string(kNotEnoughInSource));
    // Both halves share one reference, a new uuid when the request brings none, which ties them
    // together.
    const std::string reference = request.referenceId.empty() ? store::newUuid(random) : request.referenceId;
    const std::string now = nowText(store);

    // Default descriptions name the other treasury on each side.
    Record out = movementOf("transfer_out", request.amount, reference,
                            request.description.empty() ? "تحويل إلى " + nameOf(to) : request.description,
                            request.createdBy);
    out["relatedTreasuryId"] = request.toId;
    Record in = movementOf("transfer_in", request.amount, reference,
                           request.description.empty() ? "تحويل من " + nameOf(from) : request.description,
                           request.createdBy);
    in["relatedTreasuryId"] = request.fromId;
    Transfer done;
    // Both halves are written with the same timestamp, the out half before the in half.
    done.out = applyMovement(store, from, keyed(std::move(out), request.requestKey), -request.amount, now);
    done.in = applyMovement(store, to, keyed(std::move(in), request.requestKey), request.amount, now);
    return done;
  });
}

std::int64_t createTreasury(store::Store& store, const NewTreasury& fields) {
  // Every field is checked before the transaction opens, so invalid input writes nothing.
  if (fields.opening) requirePositive(fields.opening->amount, kOpeningAmountRule);
  if (fields.opening && !isDirection(fields.opening->direction)) {
    store::refuseInvalidField("direction");
  }
  const std::string name = checkedName(Record(fields.name));
  if (!isKnownType(fields.type)) store::refuseInvalidField("type");
  const std::string color = checkedColor(fields.color);
  const std::string iban = checkedIban(Record(fields.iban));

  return store.transaction(kMovementTables, [&] {
    const std::string now = nowText(store);
    // The balance starts at 0 and any opening amount arrives as a movement, so balance and ledger
    // agree from the start: an opening of 1000 "in" leaves 1000, and one "out" leaves −1000.
    Record treasury{{"name", name}, {"type", fields.type}, {"balance", 0}};
    if (!fields.currency.empty()) treasury["currency"] = fields.currency;
    treasury["color"] = color;
    // An IBAN is kept only on a bank treasury.
    if (fields.type == "bank" && !iban.empty()) treasury["iban"] = iban;
    treasury["isActive"] = fields.isActive;
    treasury["isOfficial"] = fields.isOfficial;
    if (fields.branchId) treasury["branchId"] = *fields.branchId;
    treasury["createdAt"] = now;
    treasury["updatedAt"] = now;
    const std::int64_t id = store.add("treasuries", treasury);
    if (fields.opening) {
      // Runs within this transaction's lambda. The opening date defaults to the creation time and
      // the description to the opening-balance label.
      recordOpeningEntry(store, OpeningEntry{.treasuryId = id,
                                             .direction = fields.opening->direction,
                                             .amount = fields.opening->amount,
                                             .date = fields.opening->date.empty() ? now : fields.opening->date,
                                             .description = fields.opening->description.empty()
                                                                ? "رصيد افتتاحي"
                                                                : fields.opening->description,
                                             .createdBy = fields.createdBy});
    }
    return id;
  });
}

Record updateTreasury(store::Store& store, std::int64_t treasuryId, const Record& changes) {
  return store.transaction({"treasuries"}, [&] {
    // Changes are applied to a copy of the stored record, which is then written back whole with
    // put.
    Record treasury = requireTreasury(store, treasuryId);
    // Each known field is validated as it is applied; a refusal throws before put is reached, so
    // nothing is saved.
    for (const auto& [field, value] : changes.items()) {
      if (field == "name") {
        treasury["name"] = checkedName(value);
      } else if (field == "type") {
        if (!value.is_string() || !isKnownType(value.get<std::string>())) {
          store::refuseInvalidField("type");
        }
        treasury["type"] = value;
      } else if (field == "color") {
        treasury["color"] = checkedColor(value.is_string() ? value.get<std::string>() : std::string{});
      } else if (field == "iban") {
        const std::string iban = checkedIban(value);
        if (iban.empty()) {
          treasury.erase("iban");
        } else {
          treasury["iban"] = iban;
        }
      } else if (field == "isActive" || field == "isOfficial") {
        if (!value.is_boolean()) store::refuseInvalidField(field);
        treasury[field] = value;
      } else if (field == "subLabel") {
        if (!value.is_string()) store::refuseInvalidField("subLabel");
        treasury["subLabel"] = store::trimmed(value.get<std::string>());
      }
      // Anything else, `balance` above all, is not the editor's to change.
    }
    // This runs after all changes, so switching the type away from bank drops the IBAN whatever
    // order the fields came in.
    if (store::textOf(treasury, "type") != "bank") treasury.erase("iban");
    // Unlike a movement, an edit stamps updatedAt, since it changes the treasury's own fields.
    treasury["updatedAt"] = nowText(store);
    store.put("treasuries", treasury);
    return treasury;
  });
}

DeleteCheck canDeleteTreasury(store::Store& store, std::int64_t treasuryId) {
  return store.readTransaction({"treasuryMovements", "cashSessions"}, [&] {
    // Any movement at all blocks deletion and is checked first; otherwise only an open cash
    // session does.
    if (store.first("treasuryMovements", "treasuryId", Record(treasuryId))) return DeleteCheck{false, "movements"};
    for (const Record& session : store.where("cashSessions", "treasuryId", Record(treasuryId))) {
      if (store::textOf(session, "status") == "open") return DeleteCheck{false, "open_session"};
    }
    return DeleteCheck{};
  });
}

void deleteTreasury(store::Store& store, std::int64_t treasuryId) {
  store.transaction({"treasuries", "treasuryMovements", "cashSessions"}, [&] {
    // Existence is checked first, so a missing treasury is reported as not found rather than
    // passing the usage check.
    requireTreasury(store, treasuryId);
    const DeleteCheck check = canDeleteTreasury(store, treasuryId);
    // The reason from canDeleteTreasury picks the message; both messages carry the code "in_use".
    if (!check.allowed) {
      throw UserError(check.reason == "open_session" ? "لا يمكن حذف الصندوق: مرتبط بـ جلسة إقفال مفتوحة"
                                                     : "لا يمكن حذف الصندوق: مرتبط بـ حركات مسجّلة",
                      "in_use");
    }
    store.remove("treasuries", treasuryId);
  });
}

Record deactivateTreasury(store::Store& store, std::int64_t treasuryId) {
  return store.transaction({"treasuries"}, [&] {
    requireTreasury(store, treasuryId);
    // Only isActive and updatedAt change; the treasury and its movements stay.
    store.update("treasuries", treasuryId, Record{{"isActive", false}, {"updatedAt", nowText(store)}});
    return requireTreasury(store, treasuryId);
  });
}

Record moveCash(store::Store& store, const CashMove& move) {
  // Any sign passes the rule, since the sign is the direction, but zero is refused with the code
  // "not_positive".
  if (store::checkNumber(move.amount, kCashMoveRule) == 0) throw UserError("المبلغ لا يمكن أن يكون صفراً", "not_positive", "amount");
  // A source with a treasury id moves that treasury's balance; without one, the move goes to the
  // open shift's drawer.
  return move.source.treasuryId ? treasuryMove(store, move) : shiftDrawerMove(store, move);
}

std::optional<Record> recordCardSale(store::Store& store, const CardSale& sale) {
  // A non-positive or non-finite amount records nothing and returns no movement instead of
  // throwing.
  if (!isPositiveAmount(sale.amount)) return std::nullopt;
  return store.transaction(kMovementTables, [&] {
    const auto treasury = store.get("treasuries", sale.treasuryId);
    if (!treasury) throw UserError(std::string(kCardTreasuryMissing));
    const std::string description =
        sale.invoiceCode.empty() ? std::string("بيع بالبطاقة") : "بيع بالبطاقة — فاتورة " + sale.invoiceCode;
    // The sale id serves as both the reference and sourceId, which reverseCardSale reads back.
    Record movement = movementOf("deposit", sale.amount, std::to_string(sale.saleId), description, sale.createdBy);
    movement["direction"] = "in";
    movement["paymentMethod"] = "card";
    movement["sourceType"] = "sale";
    movement["sourceId"] = sale.saleId;
    if (!sale.cardReference.empty()) movement["documentNo"] = sale.cardReference;
    return std::optional<Record>(applyMovement(store, *treasury, std::move(movement), sale.amount, nowText(store)));
  });
}

std::vector<Record> reverseCardSale(store::Store& store, std::int64_t saleId, const std::string& createdBy) {
  return store.transaction(kMovementTables, [&] {
    std::vector<Record> cardIn;
    bool reversed = false;
    // No index reaches sourceId; the sale movements are the narrowest set.
    for (Record& movement : store.where("treasuryMovements", "sourceType", Record("sale"))) {
      // Keeps only card movements of this sale; saleIdOf also matches ids stored as text or as
      // fractional numbers.
      if (saleIdOf(movement) != saleId || store::textOf(movement, "paymentMethod") != "card") continue;
      // Any out movement for this sale counts as an earlier reversal. In that case nothing is
      // written and an empty list is returned, so a second reversal writes nothing.
      if (movementDirection(movement) == "out") {
        reversed = true;
      } else {
        cardIn.push_back(std::move(movement));
      }
    }
    std::vector<Record> written;
    if (reversed) return written;
    const std::string now = nowText(store);
    for (const Record& original : cardIn) {
      const auto treasury = store.get("treasuries", original.at("treasuryId").get<std::int64_t>());
      // An in movement whose treasury no longer exists is skipped.
      if (!treasury) continue;
      const double amount = original.at("amount").get<double>();
      const std::string description = store::textOf(original, "description");
      Record movement = movementOf("withdrawal", amount, std::to_string(saleId),
                                   description.empty() ? "إبطال بيع بالبطاقة" : "إبطال " + description, createdBy);
      movement["direction"] = "out";
      movement["paymentMethod"] = "card";
      movement["sourceType"] = "sale";
      movement["sourceId"] = saleId;
      // Writes one withdrawal per card deposit found, on that deposit's treasury: deposits of 40
      // and 60 give two withdrawals totalling 100.
      written.push_back(applyMovement(store, *treasury, std::move(movement), -amount, now));
    }
    return written;
  });
}

}  // namespace kaveno::money
